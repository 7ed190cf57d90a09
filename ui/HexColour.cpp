/*
 * Scans a colour text as one hexadecimal number and splits its low 24 bits into red, green and
 * blue.
 */
#include "ui/HexColour.h"

#include "core/Text.h"

namespace vantrel {

namespace {
// This matches the C isspace set in the "C" locale, without depending on the current locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::uint32_t scanHexColourValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // The prefix is skipped only when both characters are present. A bare "0x" then has no digits
    // and gives 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = text::hexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the 64-bit sum below 2^36, so it cannot overflow. For
        // example, "1FFFFFFFF" saturates on its ninth digit.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

HexRGB hexColourComponents(std::string_view text) {
    const std::uint32_t v = scanHexColourValue(text);
    // For example, "0x12AB34" gives red 18, green 171, blue 52.
    return HexRGB{static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>(v & 0xFF)};
}

}  // namespace vantrel
