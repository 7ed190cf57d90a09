/*
 * Converts single values to and from percent-encoding and turns a query or form text into an
 * ordered JSON object of key to value. splitQueryPairs cuts the text with the local split helper,
 * decodes every part with percentDecode and keeps only key=value pieces. validUtf8 passes straight
 * through to the text helpers.
 */
#include "core/QueryPairs.h"

#include <vector>

#include "core/Text.h"

namespace vantrel {

namespace {

// Keeps empty parts: "a&&b" gives "a", "", "b", and an empty text gives one empty part. So a piece
// with no "=" has one part and "a=b=c" has three.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(at, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view kept) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     (c != 0 && kept.find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: "%4" at the end fails, while "%41" decodes to "A".
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = text::hexDigitValue(text[i + 1]), lo = text::hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!text::isValidUtf8(out)) return std::nullopt;
    return out;
}

ordered_json splitQueryPairs(std::string_view raw) {
    ordered_json pairs = ordered_json::object();
    if (raw.empty()) return pairs;
    for (auto piece : split(raw, '&')) {
        auto parts = split(piece, '=');
        std::vector<std::string> decoded;
        for (auto part : parts) {
            auto text = percentDecode(part);
            // One bad part also discards the pairs already collected from earlier pieces.
            if (!text) return ordered_json::object();
            decoded.push_back(std::move(*text));
        }
        if (decoded.size() == 2) pairs[decoded[0]] = decoded[1];
    }
    return pairs;
}

std::string validUtf8(std::string_view text) { return text::replacingInvalidUtf8(text); }

}  // namespace vantrel
