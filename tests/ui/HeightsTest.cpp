// Text heights: the document measure and the row heights built on it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ui/support/Fonts.h"
#include "ui/support/RowText.h"
#include "ui/support/TableView.h"
#include "ui/support/TextMeasure.h"
#include "ui/support/UtilitiesHeights.h"

using namespace vantrel;

TEST(TextMeasure, FinalLineBreakAndEmptyText) {
    const QFont font = helvetica(13);
    // Empty text measures 0; a final line break adds no line, while an empty line inside the text
    // does.
    EXPECT_EQ(TextMeasure::height("", font, 100), 0);
    const qreal one = TextMeasure::height("title", font, 300);
    EXPECT_GT(one, 10);
    EXPECT_EQ(TextMeasure::height("title\n", font, 300), one) << "the empty line after a final break is dropped";
    EXPECT_GT(TextMeasure::height("title\n\n", font, 300), one) << "an empty line inside counts";
    EXPECT_NEAR(TextMeasure::height("one\ntwo", font, 300), 2 * one, 1);
    EXPECT_GT(TextMeasure::height("words that wrap at a narrow width", font, 60), 2 * one) << "wrapped";
    // Markup is text.
    EXPECT_GT(TextMeasure::lineWidth("<b>x</b>", font), TextMeasure::lineWidth("x", font) * 4);
}

TEST(Heights, LineCountsGiveTheRowHeights) {
    const std::string text = "A row title that is long enough to wrap";
    // w is the text's one-line width in Helvetica 13: width w fits it on one line, just over w / 2
    // needs two lines and just over w / 2.5 three.
    const double w = TextMeasure::lineWidth(QString::fromStdString(text), helvetica(13));
    struct Case { double width; double want; const char* why; };
    const Case cases[] = {
        {100, 0, "the empty text (below)"},
        {w, 51, "one line: 30 is below 47"},
        {w / 2 + 0.01, 57, "two lines: 47 is not below 47, so 10 more"},
        {w / 2.5 + 0.01, 74, "three lines: 64 + 10"},
    };
    // The empty case is checked here, not in the loop, which starts at 1; empty text still gives
    // 51, even at width 0.
    EXPECT_EQ(Utilities::workOutHeight("", 100), 51);
    EXPECT_EQ(Utilities::workOutHeight("", 0), 51) << "no width: no division by zero";
    for (size_t i = 1; i < std::size(cases); ++i)
        EXPECT_EQ(Utilities::workOutHeight(text, cases[i].width), cases[i].want) << cases[i].why;
    // One line at width w in a 13 px font gives 17.
    EXPECT_EQ(Utilities::workOutHeightWithWidthFontSize(text, w, 13), 17);
    EXPECT_EQ(Utilities::workOutHeightWithWidthFontSize("", 100, 13), 0);
    EXPECT_EQ(Utilities::workOutHeightBoilerplate("", 100), 41);
    const double lucida = TextMeasure::lineWidth(QString::fromStdString(text), namedFont("LucidaGrande", 15));
    // Two lines in LucidaGrande 15 give 2 * 17 + 41 = 75, where the empty text gives 41.
    EXPECT_EQ(Utilities::workOutHeightBoilerplate(text, lucida / 2 + 0.01), 2 * 17 + 41);
}

namespace {

// Rows whose heights are their numbers; counts every height it was asked for.
class CountingRows : public TableDataSource {
public:
    // One counter per row, all starting at zero.
    explicit CountingRows(int rows) : asked(static_cast<size_t>(rows), 0), rows_(rows) {}
    int numberOfRowsInTableView(TableView&) override { return rows_; }
    QWidget* viewForRow(TableView&, int) override { return nullptr; }
    qreal heightOfRow(TableView&, int row) override {
        ++asked[static_cast<size_t>(row)];
        // Heights 30 to 36 repeat every seven rows: row 2 is 32 and row 9 is 32 again.
        return 30 + row % 7;
    }
    std::vector<int> asked;

private:
    int rows_;
};

}  // namespace

TEST(TableViewMeasure, ALongListIsMeasuredOverTurnsEachRowOnce) {
    // A short list is whole at once; a long one is whole after the turns it takes, and no row
    // is asked for twice in one reload.
    for (int rows : {TableView::kRowsAtOnce, 5000}) {
        TableView table;
        table.resize(400, 300);
        CountingRows source(rows);
        table.setDataSource(&source);
        table.reloadData();
        // The first kRowsAtOnce rows are measured by reloadData itself, before the event loop
        // runs.
        for (int r = 0; r < TableView::kRowsAtOnce; ++r) EXPECT_EQ(table.rowHeight(r), 30 + r % 7) << rows << " rows, row " << r;
        if (rows == TableView::kRowsAtOnce) EXPECT_TRUE(table.allRowsMeasured());
        while (!table.allRowsMeasured()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int r = 0; r < rows; ++r) {
            ASSERT_EQ(table.rowHeight(r), 30 + r % 7) << rows << " rows, row " << r;
            // Exactly once: no row is asked for twice in one reload.
            ASSERT_EQ(source.asked[static_cast<size_t>(r)], 1) << rows << " rows, row " << r;
        }
    }
}

TEST(TableViewMeasure, AReloadLeavesTheTurnsOfTheListBefore) {
    TableView table;
    table.resize(400, 300);
    CountingRows longer(5000), shorter(3);
    table.setDataSource(&longer);
    table.reloadData();
    table.setDataSource(&shorter);
    // Reloading with 3 rows after the 5,000-row list: measuring is done at once, and later events
    // must not bring back the old list's turns.
    table.reloadData();
    ASSERT_TRUE(table.allRowsMeasured());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(table.numberOfRows(), 3);
    // Row 2 of the new list: 30 + 2 % 7 = 32.
    EXPECT_EQ(table.rowHeight(2), 32);
}

TEST(RowTextMeasure, TheSameTextAtTheSameWidthMeasuresTheSame) {
    // Heights are kept by text, fonts and width: a text measured again, or another text of the
    // same words in another font or at another width, still gets its own height.
    RowText a;
    a.add("title\n", helveticaBold(14), Qt::black).add("a message long enough to wrap at a narrow width", helvetica(13), Qt::gray);
    const qreal wide = a.measure(600), narrow = a.measure(80);
    EXPECT_GT(narrow, wide);
    // Measuring again at the same width gives the same height as the first time.
    EXPECT_EQ(a.measure(600), wide);
    EXPECT_EQ(a.measure(80), narrow);
    // The height is the document's height at that width plus 5.
    EXPECT_EQ(a.measure(600), TextMeasure::height(*a.document(), 600) + 5);
    RowText bigger;
    bigger.add("title\n", helveticaBold(28), Qt::black).add("a message long enough to wrap at a narrow width", helvetica(13), Qt::gray);
    // The same words with a 28 px title measure higher, so the heights are kept apart by font.
    EXPECT_GT(bigger.measure(600), wide);
}
