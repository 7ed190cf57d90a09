// Text heights: the document measure and the row heights built on it.
#include <gtest/gtest.h>

#include "ui/support/Fonts.h"
#include "ui/support/TextMeasure.h"
#include "ui/support/UtilitiesHeights.h"

using namespace vantrel;

TEST(TextMeasure, FinalLineBreakAndEmptyText) {
    const QFont font = helvetica(13);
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
    const double w = TextMeasure::lineWidth(QString::fromStdString(text), helvetica(13));
    struct Case { double width; double want; const char* why; };
    const Case cases[] = {
        {100, 0, "the empty text (below)"},
        {w, 51, "one line: 30 is below 47"},
        {w / 2 + 0.01, 57, "two lines: 47 is not below 47, so 10 more"},
        {w / 2.5 + 0.01, 74, "three lines: 64 + 10"},
    };
    EXPECT_EQ(Utilities::workOutHeight("", 100), 51);
    EXPECT_EQ(Utilities::workOutHeight("", 0), 51) << "no width: no division by zero";
    for (size_t i = 1; i < std::size(cases); ++i)
        EXPECT_EQ(Utilities::workOutHeight(text, cases[i].width), cases[i].want) << cases[i].why;
    EXPECT_EQ(Utilities::workOutHeightWithWidthFontSize(text, w, 13), 17);
    EXPECT_EQ(Utilities::workOutHeightWithWidthFontSize("", 100, 13), 0);
    EXPECT_EQ(Utilities::workOutHeightBoilerplate("", 100), 41);
    const double lucida = TextMeasure::lineWidth(QString::fromStdString(text), namedFont("LucidaGrande", 15));
    EXPECT_EQ(Utilities::workOutHeightBoilerplate(text, lucida / 2 + 0.01), 2 * 17 + 41);
}
