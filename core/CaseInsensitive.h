#pragma once
// Case-insensitive key lookups on JSON objects, so settings files may spell keys in any case.
// The first key in the object's own order that equals the wanted key ignoring case decides;
// a JSON null under it counts as absent, and later keys are never consulted.
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel {

// Nothing when `object` is not an object, no key matches, or the first match holds null.
const ordered_json* objectForCaseInsensitiveKey(const ordered_json& object, std::string_view key);
// Stores `value` under the first key matching ignoring case (keeping that key's spelling),
// or under `key` as given when none matches. A non-object becomes an empty object first.
void setObjectForCaseInsensitiveKey(ordered_json& object, ordered_json value, std::string_view key);

// Equality of two keys ignoring case, the same in every locale: ASCII letters fold to their
// ASCII pair ("I" and "i" match); a text with other letters compares under Unicode default
// case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` with its ASCII letters in lower case (other bytes as they are), in every locale.
std::string asciiLowercased(std::string_view text);
// Whether `part` stands in `text`, ASCII letter case ignored.
bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace vantrel
