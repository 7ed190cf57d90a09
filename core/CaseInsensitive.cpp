/*
 * Case-insensitive text comparison and JSON key lookup and update, using ASCII folding for plain
 * text and ICU case folding otherwise.
 */
#include "core/CaseInsensitive.h"

#include "core/Ascii.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantrel {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    bool ascii = true;
    for (unsigned char c : a) ascii = ascii && c < 0x80;
    for (unsigned char c : b) ascii = ascii && c < 0x80;
    // Only when both are pure ASCII is a byte-for-byte compare after lowercasing enough; "Root"
    // and "ROOT" match, while differing lengths fail at once.
    if (ascii) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (ascii::toLower(a[i]) != ascii::toLower(b[i])) return false;
        }
        return true;
    }
    auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

const ordered_json* objectForCaseInsensitiveKey(const ordered_json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The first matching key wins, and a null value reads as if the key were absent.
        if (equalsIgnoringCase(it.key(), key)) return it.value().is_null() ? nullptr : &it.value();
    }
    return nullptr;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = ascii::toLower(c);
    return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    // Only ASCII letters are lowered here, so non-ASCII letters match only in the same case.
    return asciiLowercased(text).find(asciiLowercased(part)) != std::string::npos;
}

void setObjectForCaseInsensitiveKey(ordered_json& object, ordered_json value, std::string_view key) {
    if (!object.is_object()) object = ordered_json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A match keeps its existing spelling; without one the key is appended as given.
        if (equalsIgnoringCase(it.key(), key)) {
            it.value() = std::move(value);
            return;
        }
    }
    object[std::string(key)] = std::move(value);
}

}  // namespace vantrel
