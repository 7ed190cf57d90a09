/*
 * Turns a screen's font name into a QFont: a trailing "-Bold" selects bold, "LucidaGrande" gets
 * its spaced family name, and the size is rounded to whole pixels, at least 1.
 */
#include "ui/support/Fonts.h"

#include <cmath>

namespace vantrel {

QFont namedFont(std::string_view name, qreal pixels) {
    constexpr std::string_view kBold = "-Bold";
    bool bold = false;
    if (name.size() > kBold.size() && name.substr(name.size() - kBold.size()) == kBold) {
        bold = true;
        name.remove_suffix(kBold.size());
    }
    QString family = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (family == "LucidaGrande") family = "Lucida Grande";
    QFont font(family);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setKerning(true);
    return font;
}

}  // namespace vantrel
