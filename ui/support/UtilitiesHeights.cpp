/*
 * Turns a text's width on one line into a count of lines, then applies each helper's height
 * formula to that count.
 */
#include "ui/support/UtilitiesHeights.h"

#include <cmath>

#include "ui/support/Fonts.h"
#include "ui/support/TextMeasure.h"

namespace vantrel::Utilities {

namespace {
double lines(std::string_view text, double width, const QFont& font) {
    const qreal w = TextMeasure::lineWidth(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), font);
    if (w <= 0) return 0;
    // This test is also true for NaN widths.
    if (!(width > 0)) return 1;
    return std::ceil(w / width);
}
}  // namespace

double workOutHeight(std::string_view text, double width) {
    const double h = lines(text, width, helvetica(13)) * 17 + 13;
    // One line gives 30, which is below 47, so 51. Two lines give 47, so 57.
    return h < 47 ? 51 : h + 10;
}

double workOutHeightWithWidthFontSize(std::string_view text, double width, double fontSize) {
    return lines(text, width, helvetica(fontSize)) * 17;
}

double workOutHeightBoilerplate(std::string_view text, double width) {
    return lines(text, width, namedFont("LucidaGrande", 15)) * 17 + 41;
}

}  // namespace vantrel::Utilities
