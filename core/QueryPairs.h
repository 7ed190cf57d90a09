#pragma once
// Query strings and form bodies as key/value pairs.
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel {

// Percent-decodes a text as UTF-8 ("+" stays "+"). Nothing when an escape is malformed or the
// result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Percent-encodes every byte except ASCII letters and digits and the characters of `kept`
// (upper-case hex digits).
std::string percentEncode(std::string_view text, std::string_view kept);

// Splits a raw (still percent-encoded) query or form text at every "&" and each piece at every
// "=", then decodes each part. A piece of exactly two parts adds key → value (a later key
// replaces an earlier one); other pieces are skipped. When any part does not decode, the whole
// text gives no pairs. The result is a JSON object of text to text, possibly empty.
ordered_json splitQueryPairs(std::string_view raw);

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace vantrel
