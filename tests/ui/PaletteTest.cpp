// The named palette against the table of roles, and hex colour texts of any bytes.
#include <gtest/gtest.h>

#include <string>

#include "ui/Colours.h"

using namespace vantrel;

TEST(Palette, EveryRoleHasItsComponentsAndAlpha) {
    // Each row pairs a palette accessor's result with its expected components, so a failure is
    // reported under the role's name.
    struct Row { const char* name; QColor colour; int r, g, b, a; };
    const Row rows[] = {
        {"lightGrey", Colours::lightGrey(), 247, 247, 247, 255},
        {"grey", Colours::grey(), 239, 239, 239, 255},
        {"greyText", Colours::greyText(), 178, 178, 178, 255},
        {"darkGreyText", Colours::darkGreyText(), 47, 47, 47, 255},
        {"boilerplateTitle", Colours::boilerplateTitle(), 60, 60, 60, 255},
        {"boilerplateBody", Colours::boilerplateBody(), 131, 131, 131, 255},
        {"blueButton", Colours::blueButton(), 0, 174, 239, 255},
        {"blueButtonRollover", Colours::blueButtonRollover(), 0, 150, 206, 255},
        {"blueButtonClick", Colours::blueButtonClick(), 83, 83, 83, 255},
        {"lightGreyButton", Colours::lightGreyButton(), 162, 162, 162, 255},
        {"lightGreyButtonRollover", Colours::lightGreyButtonRollover(), 150, 150, 150, 255},
        {"lightGreyButtonClick", Colours::lightGreyButtonClick(), 131, 131, 131, 255},
        {"darkGreyButton", Colours::darkGreyButton(), 83, 83, 83, 255},
        {"darkGreyButtonRollover", Colours::darkGreyButtonRollover(), 62, 62, 62, 255},
        {"darkGreyButtonClick", Colours::darkGreyButtonClick(), 51, 51, 51, 255},
        {"validationWarning", Colours::validationWarning(), 254, 109, 109, 255},
        {"miniInputPlaceholder", Colours::miniInputPlaceholder(), 218, 218, 218, 255},
        {"whiteCircleOutline", Colours::whiteCircleOutline(), 0, 0, 0, 25},
        {"actionButton", Colours::actionButton(), 207, 207, 207, 255},
        {"actionButtonRollover", Colours::actionButtonRollover(), 255, 255, 255, 255},
        {"actionButtonOn", Colours::actionButtonOn(), 255, 255, 255, 255},
        {"actionButtonDisabled", Colours::actionButtonDisabled(), 83, 83, 83, 255},
        {"boilerplateBox", Colours::boilerplateBox(), 252, 252, 252, 255},
        {"boilerplateBoxRollover", Colours::boilerplateBoxRollover(), 243, 243, 243, 255},
        {"statusBarGreen", Colours::statusBarGreen(), 128, 185, 85, 255},
        {"statusBarGreenBorder", Colours::statusBarGreenBorder(), 130, 182, 87, 255},
        {"statusBarOrange", Colours::statusBarOrange(), 253, 227, 126, 255},
        {"statusBarOrangeText", Colours::statusBarOrangeText(), 177, 158, 87, 255},
        {"statusBarOrangeBorder", Colours::statusBarOrangeBorder(), 253, 219, 85, 255},
        {"statusBarRed", Colours::statusBarRed(), 247, 113, 117, 255},
        {"statusBarRedBorder", Colours::statusBarRedBorder(), 217, 120, 120, 255},
        {"chromeKeyline", Colours::chromeKeyline(), 207, 207, 207, 255},
        {"chromeGradientTop", Colours::chromeGradientTop(), 190, 190, 190, 255},
        {"chromeGradientBottom", Colours::chromeGradientBottom(), 235, 235, 235, 255},
        {"chromeGradientTopBackground", Colours::chromeGradientTopBackground(), 210, 210, 210, 255},
        {"chromeGradientBottomBackground", Colours::chromeGradientBottomBackground(), 245, 245, 245, 255},
        {"dashedLine", Colours::dashedLine(), 228, 228, 228, 255},
        {"dashedLineText", Colours::dashedLineText(), 195, 195, 195, 255},
        {"favouritesArea", Colours::favouritesArea(), 200, 200, 200, 20},
        {"favouritesLine", Colours::favouritesLine(), 228, 228, 228, 255},
        {"favouritesButton", Colours::favouritesButton(), 150, 150, 150, 255},
        {"favouritesButtonRollover", Colours::favouritesButtonRollover(), 252, 154, 154, 255},
        {"favouritesButtonOn", Colours::favouritesButtonOn(), 252, 154, 154, 255},
        {"windowTitle", Colours::windowTitle(), 133, 133, 133, 255},
        {"blackShadow", Colours::blackShadow(), 0, 0, 0, 51},
        {"whiteShadow", Colours::whiteShadow(), 255, 255, 255, 102},
        {"removeRecentButton", Colours::removeRecentButton(), 150, 150, 150, 255},
        {"removeRecentButtonRollover", Colours::removeRecentButtonRollover(), 228, 95, 100, 255},
        {"greenButton", Colours::greenButton(), 98, 195, 146, 255},
        {"greenButtonRollover", Colours::greenButtonRollover(), 88, 185, 136, 255},
        {"greenButtonClick", Colours::greenButtonClick(), 98, 195, 146, 255},
        {"downloadButtonRollover", Colours::downloadButtonRollover(), 131, 183, 92, 255},    };
    // Every row is checked twice: once for its components and alpha, and once for its colour spec.
    for (const Row& row : rows) {
        // The expected QColor is built from integer components, so the comparison is exact,
        // including alpha (for example 25 for whiteCircleOutline).
        EXPECT_EQ(row.colour, QColor(row.r, row.g, row.b, row.a)) << row.name;
        // Checking the spec separately gives its own failure message when a role is built in
        // another colour model.
        EXPECT_EQ(row.colour.spec(), QColor::Rgb) << row.name << " is plain sRGB";
    }
}

TEST(Palette, HexTextsOfAnyBytesGiveAnOpaqueColour) {
    // A hundred hex digits is far more than any integer holds, so this text tests what happens
    // when the scan overflows.
    const std::string hundred(100, 'F');
    struct Case { std::string text; QColor want; };
    // The expected colours read the scanned number as 0xRRGGBB: for example "FF" gives blue 255,
    // and "12" gives blue 0x12 with red and green 0.
    const Case cases[] = {
        {"DCDCDC", QColor(220, 220, 220)},
        {"dcdcdc", QColor(220, 220, 220)},
        {"#DCDCDC", QColor(0, 0, 0)},        // the sign stops the scan before any digit
        {"0x00FF00", QColor(0, 255, 0)},
        {"  00FF00", QColor(0, 255, 0)},     // leading blanks are skipped
        {"", QColor(0, 0, 0)},
        {hundred, QColor(255, 255, 255)},    // too large: every bit set
        {"0x", QColor(0, 0, 0)},
        {"\xC3\xA9" "FF", QColor(0, 0, 0)},  // non-ASCII first: no digit
        {"FF\xC3\xA9", QColor(0, 0, 255)},
        {std::string("12\0" "34", 5), QColor(0, 0, 0x12)},
    };
    // Every case is also checked for alpha 255, including the empty text and the texts with no
    // digits, which come out black.
    for (const Case& c : cases) {
        const QColor got = Colours::colorWithHexColorString(c.text);
        EXPECT_EQ(got, c.want) << '"' << c.text << '"';
        EXPECT_EQ(got.alpha(), 255) << '"' << c.text << '"';
    }
}
