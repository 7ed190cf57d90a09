#pragma once
// The integer value of a text as the preview's paths and queries read numbers: leading white
// space is skipped, then an optional sign and the leading decimal digits; anything after them
// is ignored. A text without leading digits gives 0; a value beyond the 64-bit range saturates
// at its end ("99999999999999999999" gives 2^63 − 1). Callers compare the 64-bit value with
// their bounds before narrowing it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

std::int64_t integerValue(std::string_view text);

// A limit that the environment variable `name` may lower (for the program's tests), never raise:
// its value when it is a whole number in plain digits above 0 and below `ceiling`; nothing
// otherwise (unset, empty, another text, 0, or `ceiling` and above).
std::optional<unsigned long long> loweredLimit(const char* name, unsigned long long ceiling);

}  // namespace vantrel
