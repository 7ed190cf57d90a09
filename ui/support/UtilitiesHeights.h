#pragma once
// The row-height operations of `Utilities`, which measure text and so live with the interface.
// Texts are UTF-8; results are in points (pixels). Main thread (they measure with the
// application's fonts).
//
// Each counts lines as the text's width on one line divided by `width`, rounded up (a width of
// 0 or less counts any non-empty text as one line):
// - workOutHeight: Helvetica 13; lines × 17 + 13, then 51 when below 47, else 10 more.
// - workOutHeightWithWidthFontSize: Helvetica at `fontSize`; lines × 17.
// - workOutHeightBoilerplate: "LucidaGrande" 15; lines × 17 + 41.
#include <string_view>

namespace vantrel::Utilities {

double workOutHeight(std::string_view text, double width);
double workOutHeightWithWidthFontSize(std::string_view text, double width, double fontSize);
double workOutHeightBoilerplate(std::string_view text, double width);

}  // namespace vantrel::Utilities
