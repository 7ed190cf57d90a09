// Rows measured at the width they are shown at: a list reloaded while hidden, a width change,
// rows that scroll into view, and the scroll range as rows are measured.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "ui/support/TableView.h"

using namespace vantrel;

namespace {

// Rows of words 40 px wide that wrap at the row width: 20 px a line and 10 px of margin. Row r
// has 1 + (r * 7) % 23 words. Counts the heights asked for.
class WrappingRows : public TableDataSource {
public:
    explicit WrappingRows(int rows) : rows_(rows) {}
    static qreal height(int row, qreal width) {
        const int words = 1 + (row * 7) % 23;
        const int perLine = std::max(1, static_cast<int>(width) / 40);
        return 20.0 * ((words + perLine - 1) / perLine) + 10;
    }
    int numberOfRowsInTableView(TableView&) override { return rows_; }
    QWidget* viewForRow(TableView& table, int) override {
        QWidget* view = table.dequeueReusableView();
        return view ? view : new QWidget;
    }
    qreal heightOfRow(TableView& table, int row) override {
        ++asked;
        return height(row, table.rowWidth());
    }
    int asked = 0;

private:
    int rows_;
};

void drain(TableView& table) {
    while (!table.allRowsMeasured()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

// Every row in view has its height at the width shown, a view of that height where the rows
// before it end, and the views cover the viewport down to the list's end: no blank band, no row
// cut.
void expectRowsInViewWhole(TableView& table, const char* when) {
    const auto [first, last] = table.visibleRows();
    ASSERT_LT(first, last) << when;
    const qreal width = table.rowWidth();
    qreal top = 0;
    for (int r = 0; r < first; ++r) top += table.rowHeight(r);
    for (int r = first; r < last; ++r) {
        ASSERT_EQ(table.rowHeight(r), WrappingRows::height(r, width)) << when << ": row " << r << " at " << width;
        QWidget* view = table.viewAtRow(r);
        ASSERT_NE(view, nullptr) << when << ": row " << r;
        EXPECT_EQ(view->geometry(), QRect(0, static_cast<int>(std::lround(top)), static_cast<int>(width),
                                          static_cast<int>(std::lround(table.rowHeight(r)))))
            << when << ": row " << r;
        top += table.rowHeight(r);
    }
    const int bottom = table.verticalScrollBar()->value() + table.viewport()->height();
    if (last < table.numberOfRows()) EXPECT_GE(top, bottom) << when << ": the rows in view end before the viewport does";
}

}  // namespace

TEST(TableViewRows, AListReloadedWhileHiddenIsMeasuredAtTheWidthItShowsAt) {
    // The list is placed and reloaded while hidden (its viewport not laid out yet), then shown:
    // five rows, and thirty paged through.
    for (int rows : {5, 30}) {
        QWidget window;
        window.resize(900, 500);
        window.show();
        TableView* table = new TableView(&window);
        table->hide();
        table->setGeometry(0, 0, 700, 500);
        WrappingRows source(rows);
        table->setDataSource(&source);
        table->reloadData();
        table->show();
        expectRowsInViewWhole(*table, "at once when shown");
        drain(*table);
        ASSERT_EQ(table->rowWidth(), table->viewport()->width());
        qreal total = 0;
        for (int r = 0; r < rows; ++r) total += WrappingRows::height(r, table->rowWidth());
        EXPECT_EQ(table->widget()->height(), static_cast<int>(std::ceil(total))) << rows << " rows";
        EXPECT_EQ(table->verticalScrollBar()->maximum(), std::max(0, static_cast<int>(std::ceil(total)) - 500));
        for (auto* bar = table->verticalScrollBar();; bar->setValue(bar->value() + bar->pageStep())) {
            expectRowsInViewWhole(*table, rows == 5 ? "five rows" : "a page down");
            if (bar->value() == bar->maximum()) break;
        }
        EXPECT_EQ(table->visibleRows().second, rows) << "the last row is reached";
    }
}

TEST(TableViewRows, RowsThatComeIntoViewAfterAWidthChangeAreMeasuredAtTheNewWidth) {
    QWidget window;
    window.resize(1600, 600);
    window.show();
    TableView* table = new TableView(&window);
    table->setGeometry(0, 0, 1500, 600);
    table->show();
    WrappingRows source(60);
    table->setDataSource(&source);
    table->reloadData();
    drain(*table);
    for (int width : {900, 1500, 300}) {
        table->verticalScrollBar()->setValue(0);
        source.asked = 0;
        table->resize(width, 600);
        expectRowsInViewWhole(*table, "at the change");
        // The rows in view only, not the whole list at once.
        const auto [first, last] = table->visibleRows();
        EXPECT_LE(source.asked, 2 * (last - first)) << "at " << width;
        // Paged through before the turns have measured the rest: each row as it comes into view.
        for (auto* bar = table->verticalScrollBar(); bar->value() < bar->maximum();
             bar->setValue(bar->value() + bar->pageStep()))
            expectRowsInViewWhole(*table, "paging after the change");
        drain(*table);
        expectRowsInViewWhole(*table, "at the end");
        qreal total = 0;
        for (int r = 0; r < 60; ++r) {
            EXPECT_EQ(table->rowHeight(r), WrappingRows::height(r, table->rowWidth())) << "row " << r << " at " << width;
            total += table->rowHeight(r);
        }
        EXPECT_EQ(table->widget()->height(), static_cast<int>(std::ceil(total))) << "the scroll range at " << width;
    }
}

TEST(TableViewRows, TheFirstRowInViewStaysAsTheOthersAreMeasured) {
    QWidget window;
    window.resize(900, 400);
    window.show();
    TableView* table = new TableView(&window);
    table->setGeometry(0, 0, 800, 400);
    table->show();
    WrappingRows source(500);
    table->setDataSource(&source);
    table->reloadData();
    drain(*table);
    auto topOf = [&](int row) {
        qreal y = 0;
        for (int r = 0; r < row; ++r) y += table->rowHeight(r);
        return static_cast<int>(std::lround(y));
    };
    table->verticalScrollBar()->setValue(topOf(300));
    table->resize(200, 400);  // the rows above grow as the turns measure them
    ASSERT_EQ(table->visibleRows().first, 300);
    drain(*table);
    EXPECT_EQ(table->visibleRows().first, 300);
    EXPECT_EQ(table->verticalScrollBar()->value(), topOf(300));
    expectRowsInViewWhole(*table, "after the turns");
}
