#pragma once
// The named interface colours used by the shell (the rest of the palette comes with the screens).
#include <string_view>

#include <QColor>

namespace vantrel {

struct Colours {
    static QColor windowTitle() { return QColor(133, 133, 133); }
    static QColor chromeGradientTop() { return QColor(190, 190, 190); }
    static QColor chromeGradientBottom() { return QColor(235, 235, 235); }
    static QColor chromeGradientTopBackground() { return QColor(210, 210, 210); }
    static QColor chromeGradientBottomBackground() { return QColor(245, 245, 245); }
    static QColor chromeKeyline() { return QColor(207, 207, 207); }

    static QColor actionButton() { return QColor(207, 207, 207); }
    static QColor actionButtonOn() { return QColor(255, 255, 255); }
    static QColor actionButtonDisabled() { return QColor(83, 83, 83); }
    static QColor statusBarGreen() { return QColor(128, 185, 85); }
    static QColor statusBarOrange() { return QColor(253, 227, 126); }
    static QColor statusBarOrangeText() { return QColor(177, 158, 87); }
    static QColor statusBarRed() { return QColor(247, 113, 117); }

    // Scans the text as one hexadecimal number (leading blanks skipped, an optional "0x",
    // stopping at the first non-hex character; a value past 32 bits saturates) and returns the
    // opaque colour of its low 24 bits. "#FF0000" and "" give black.
    static QColor colorWithHexColorString(std::string_view text);
    static unsigned int scanHex(std::string_view text);
};

}  // namespace vantrel
