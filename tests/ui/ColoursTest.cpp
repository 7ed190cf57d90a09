// Colours read from the hex texts of settings and pages.
#include <gtest/gtest.h>

#include "ui/Colours.h"

using namespace vantrel;

TEST(Colours, HexColourStrings) {
    struct Case { const char* text; QColor want; };
    const Case cases[] = {
        {"0x00ff00", QColor(0, 255, 0)}, {" ff", QColor(0, 0, 255)},       {"#FF0000", QColor(0, 0, 0)},
        {"", QColor(0, 0, 0)},           {"fg", QColor(0, 0, 15)},         {"FFFFFFFFFFFF", QColor(255, 255, 255)},
        {"123456", QColor(0x12, 0x34, 0x56)}, {"0X0000FFzz", QColor(0, 0, 255)}, {"1ff0000", QColor(255, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(Colours::colorWithHexColorString(c.text), c.want) << '"' << c.text << '"';
    // Even the empty text gives fully opaque black.
    EXPECT_EQ(Colours::colorWithHexColorString("").alpha(), 255);
}
