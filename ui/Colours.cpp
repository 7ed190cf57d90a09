/*
 * Turns hex colour text into an opaque QColor by scanning it to one integer and taking its red,
 * green and blue bytes.
 */
#include "ui/Colours.h"

#include "ui/HexColour.h"

namespace vantrel {

unsigned int Colours::scanHex(std::string_view text) {
    return scanHexColourValue(text);
}

QColor Colours::colorWithHexColorString(std::string_view text) {
    const unsigned int v = scanHex(text);
    // "0x3366CC" scans to 0x3366CC and gives red 51, green 102 and blue 204. Bits above the low 24
    // are dropped.
    return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

}  // namespace vantrel
