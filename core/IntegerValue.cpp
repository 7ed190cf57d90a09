/*
 * Reads numbers from text: integerValue builds a signed 64-bit value from the leading digits and
 * saturates at either end, and loweredLimit reads an environment variable's plain digits as a
 * limit that stays below a given ceiling.
 */
#include "core/IntegerValue.h"

#include <cstdlib>
#include <limits>

namespace vantrel {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::int64_t integerValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign's end so that the lowest value is reachable too.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // The step is tested before it is taken, so "-9223372036854775809" returns lowest:
            // with value at -922337203685477580, a final 9 fails the check.
            if (value < (lowest + digit) / 10) return lowest;
            value = value * 10 - digit;
        } else {
            if (value > (highest - digit) / 10) return highest;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<unsigned long long> loweredLimit(const char* name, unsigned long long ceiling) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    unsigned long long value = 0;
    for (const char* c = text; *c; ++c) {
        // A long digit string is refused as soon as the value passes ceiling, before any further
        // multiplying.
        if (*c < '0' || *c > '9' || value > ceiling) return std::nullopt;
        value = value * 10 + static_cast<unsigned long long>(*c - '0');
    }
    if (value == 0 || value >= ceiling) return std::nullopt;
    return value;
}

}  // namespace vantrel
