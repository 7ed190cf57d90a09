#pragma once
// The one place where the interface's colours are named: every owner-drawn control asks for a
// colour by its role. Each colour is made afresh from components of 0-255 (alpha too; opaque
// unless given), as plain sRGB. `colorWithHexColorString` reads a hex colour text of settings
// and pages and never fails.
#include <string_view>

#include <QColor>

namespace vantrel {

struct Colours {
    static QColor lightGrey() { return rgb(247, 247, 247); }
    static QColor grey() { return rgb(239, 239, 239); }
    static QColor greyText() { return rgb(178, 178, 178); }
    static QColor darkGreyText() { return rgb(47, 47, 47); }
    static QColor boilerplateTitle() { return rgb(60, 60, 60); }
    static QColor boilerplateBody() { return rgb(131, 131, 131); }
    static QColor blueButton() { return rgb(0, 174, 239); }
    static QColor blueButtonRollover() { return rgb(0, 150, 206); }
    static QColor blueButtonClick() { return rgb(83, 83, 83); }
    static QColor lightGreyButton() { return rgb(162, 162, 162); }
    static QColor lightGreyButtonRollover() { return rgb(150, 150, 150); }
    static QColor lightGreyButtonClick() { return rgb(131, 131, 131); }
    static QColor darkGreyButton() { return rgb(83, 83, 83); }
    static QColor darkGreyButtonRollover() { return rgb(62, 62, 62); }
    static QColor darkGreyButtonClick() { return rgb(51, 51, 51); }
    static QColor validationWarning() { return rgb(254, 109, 109); }
    static QColor miniInputPlaceholder() { return rgb(218, 218, 218); }
    static QColor whiteCircleOutline() { return rgb(0, 0, 0, 25); }
    static QColor actionButton() { return rgb(207, 207, 207); }
    static QColor actionButtonRollover() { return rgb(255, 255, 255); }
    static QColor actionButtonOn() { return rgb(255, 255, 255); }
    static QColor actionButtonDisabled() { return rgb(83, 83, 83); }
    static QColor boilerplateBox() { return rgb(252, 252, 252); }
    static QColor boilerplateBoxRollover() { return rgb(243, 243, 243); }
    static QColor statusBarGreen() { return rgb(128, 185, 85); }
    static QColor statusBarGreenBorder() { return rgb(130, 182, 87); }
    static QColor statusBarOrange() { return rgb(253, 227, 126); }
    static QColor statusBarOrangeText() { return rgb(177, 158, 87); }
    static QColor statusBarOrangeBorder() { return rgb(253, 219, 85); }
    static QColor statusBarRed() { return rgb(247, 113, 117); }
    static QColor statusBarRedBorder() { return rgb(217, 120, 120); }
    static QColor chromeKeyline() { return rgb(207, 207, 207); }
    static QColor chromeGradientTop() { return rgb(190, 190, 190); }
    static QColor chromeGradientBottom() { return rgb(235, 235, 235); }
    static QColor chromeGradientTopBackground() { return rgb(210, 210, 210); }
    static QColor chromeGradientBottomBackground() { return rgb(245, 245, 245); }
    static QColor dashedLine() { return rgb(228, 228, 228); }
    static QColor dashedLineText() { return rgb(195, 195, 195); }
    static QColor favouritesArea() { return rgb(200, 200, 200, 20); }
    static QColor favouritesLine() { return rgb(228, 228, 228); }
    static QColor favouritesButton() { return rgb(150, 150, 150); }
    static QColor favouritesButtonRollover() { return rgb(252, 154, 154); }
    static QColor favouritesButtonOn() { return rgb(252, 154, 154); }
    static QColor windowTitle() { return rgb(133, 133, 133); }
    static QColor blackShadow() { return rgb(0, 0, 0, 51); }
    static QColor whiteShadow() { return rgb(255, 255, 255, 102); }
    static QColor removeRecentButton() { return rgb(150, 150, 150); }
    static QColor removeRecentButtonRollover() { return rgb(228, 95, 100); }
    static QColor greenButton() { return rgb(98, 195, 146); }
    static QColor greenButtonRollover() { return rgb(88, 185, 136); }
    static QColor greenButtonClick() { return rgb(98, 195, 146); }
    static QColor downloadButtonRollover() { return rgb(131, 183, 92); }

    // Scans the text as one hexadecimal number (leading blanks skipped, an optional "0x",
    // stopping at the first non-hex character; a value past 32 bits saturates) and returns the
    // opaque colour of its low 24 bits. "#FF0000" and "" give black.
    static QColor colorWithHexColorString(std::string_view text);
    static unsigned int scanHex(std::string_view text);

    // Components 0-255 to a colour (the utilities' colorFromRGB made into a QColor).
    static QColor rgb(int red, int green, int blue, int alpha = 255) { return QColor(red, green, blue, alpha); }
    // A colour given as fractions of 1, as calibrated colours are written.
    static QColor fractions(double red, double green, double blue, double alpha = 1.0) {
        return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                                static_cast<float>(alpha));
    }
};

}  // namespace vantrel
