#pragma once
// Reads a colour text as one hexadecimal number, without any drawing library, so that it is
// safe on any thread: leading white space is skipped, an optional "0x" or "0X" is accepted,
// and scanning stops at the first character that is not a hex digit ("#FF0000" gives 0). A
// value past 32 bits saturates at 0xFFFFFFFF (so it draws white); no digits give 0 (black).
// The result is the low 24 bits, red in bits 16–23, green 8–15, blue 0–7.
//
// The palette's colorWithHexColorString is this value made into an opaque colour.
#include <cstdint>
#include <string_view>

namespace vantrel {

struct HexRGB {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const HexRGB&) const = default;
};

std::uint32_t scanHexColourValue(std::string_view text);
HexRGB hexColourComponents(std::string_view text);

}  // namespace vantrel
