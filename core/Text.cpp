/*
 * Collects stateless text helpers. They cover UTF-8 checks and repair built on ICU's U8_NEXT,
 * trimming and path joining, and HTML escaping with insertion before the last closing body tag.
 * They also make random UUIDs, fill placeholders in error pages and format numbers through
 * std::to_chars. Within this file, errorDetailPage builds on escapeHtml and fillingPlaceholders,
 * and randomUuid on uuidText.
 */
#include "core/Text.h"

#include <openssl/rand.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <random>

namespace vantrel::text {

std::optional<size_t> firstInvalidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    for (int64_t i = 0; i < length;) {
        const int64_t at = i;
        UChar32 c;
        // U8_NEXT advances i past the sequence it read, ill-formed or not, and sets c negative
        // when it was ill-formed.
        U8_NEXT(data, i, length, c);
        if (c < 0) return static_cast<size_t>(at);
    }
    return std::nullopt;
}

bool isValidUtf8(std::string_view bytes) { return !firstInvalidUtf8(bytes); }

size_t wholeCharactersWithin(std::string_view text, size_t most) {
    if (text.size() <= most) return text.size();
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::string replacingInvalidUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    for (int64_t i = 0; i < length;) {
        const int64_t at = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        // Each ill-formed sequence U8_NEXT steps over becomes one U+FFFD; well-formed sequences
        // are copied byte for byte.
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(static_cast<size_t>(at), static_cast<size_t>(i - at)));
    }
    return out;
}

std::string_view trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    // A text made only of trimmed characters, or an empty one, gives an empty view.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string extensionOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot is part of the name, so ".htaccess" has no extension, while "a.tar.gz" gives
    // "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string joinPath(std::string_view base, std::string_view part) {
    std::string_view folder = withoutTrailingSlashes(base);
    const auto first = part.find_first_not_of('/');
    if (first == std::string_view::npos) return std::string(folder);
    std::string_view rest = withoutTrailingSlashes(part.substr(first));
    // Slashes between the parts collapse to one. "/a/" and "/b/" give "/a/b", "/" and "x" give
    // "/x", and a part of only slashes gives the folder alone.
    if (folder == "/") return "/" + std::string(rest);
    return std::string(folder) + "/" + std::string(rest);
}

namespace {

constexpr bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where the last closing body tag begins: "</body" in any letter case, then HTML white space,
// then ">". One pass: the white space after each "</body" is read once.
size_t lastClosingBody(std::string_view text) {
    static constexpr std::string_view name = "body";
    size_t last = std::string_view::npos;
    for (size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 2)) {
        size_t i = at + 2;
        // Later candidates start further right and leave even less text, so the scan can stop.
        if (text.size() - i < name.size()) break;
        bool same = true;
        // OR-ing 0x20 folds ASCII upper case to lower, so "</BODY >" matches.
        for (size_t k = 0; same && k < name.size(); ++k) same = (text[i + k] | 0x20) == name[k];
        if (!same) continue;
        i += name.size();
        while (i < text.size() && isHtmlSpace(text[i])) ++i;
        // Keeps overwriting, so the result is the last complete tag; "</bodyx>" is skipped.
        if (i < text.size() && text[i] == '>') last = at;
    }
    return last;
}

}  // namespace

std::string insertingBeforeLastBody(std::string_view text, std::string_view tags) {
    const auto at = lastClosingBody(text);
    // With no closing body tag the text is returned unchanged.
    if (at == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + tags.size());
    out.append(text.substr(0, at));
    out.append(tags);
    out.append(text.substr(at));
    return out;
}

std::string randomUuid() {
    unsigned char bytes[16];
    // RAND_bytes reports success with 1; otherwise std::random_device fills the bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;  // the kernel's source as well, reached another way
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuidText(bytes);
}

std::string uuidText(std::span<const unsigned char, 16> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    id.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout of 36 upper-case
        // characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

std::string fillingPlaceholders(std::string_view page,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> fills) {
    std::string out;
    out.reserve(page.size());
    for (size_t i = 0; i < page.size();) {
        bool filled = false;
        for (const auto& [placeholder, value] : fills) {
            // At each position the first placeholder in list order that matches wins; empty
            // placeholders never match.
            if (!placeholder.empty() && page.compare(i, placeholder.size(), placeholder) == 0) {
                // Inserted values are not scanned again, so a value holding "{title}" stays
                // literal.
                out += value;
                i += placeholder.size();
                filled = true;
                break;
            }
        }
        if (!filled) out += page[i++];
    }
    return out;
}

std::string errorDetailPage(std::string_view page, std::string_view error, std::string_view title,
                            std::string_view live) {
    const std::string errorText = escapeHtml(error.empty() ? std::string_view("Error parsing Liquid") : error);
    const std::string titleText = escapeHtml(title);
    // Error and title are HTML-escaped, and the title fills both {project} and {title}; `live`
    // goes in as given.
    return fillingPlaceholders(page,
                               {{"{error}", errorText}, {"{project}", titleText}, {"{title}", titleText}, {"{live}", live}});
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += ch;
        }
    }
    return out;
}

std::string replacingAll(std::string_view text, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // Matches are found left to right without overlap: replacing "aa" in "aaa" with "b" gives
    // "ba".
    for (size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
        out.append(text.substr(from, at - from));
        out.append(with);
    }
    out.append(text.substr(from));
    return out;
}

namespace {
// More digits than 17 tell nothing more of a double; with them a buffer of 400 holds any double
// in any notation (309 whole digits, sign, point and 17 places at most).
constexpr int kMostDigits = 17;

template <typename... Format>
std::string charsOf(double value, Format... format) {
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    // A formatting error gives an empty text rather than a partial one.
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}
}  // namespace

// With no format given, to_chars writes the shortest text that reads back as the same double.
std::string decimalText(double value) { return charsOf(value); }

std::string fixedText(double value, int places) {
    return charsOf(value, std::chars_format::fixed, std::clamp(places, 0, kMostDigits));
}

std::string generalText(double value, int significant) {
    return charsOf(value, std::chars_format::general, std::clamp(significant, 1, kMostDigits));
}

}  // namespace vantrel::text
