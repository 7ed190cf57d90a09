/*
 * Classifies bytes by byte-order mark and UTF-8 validity, and words one refusal for anything but
 * UTF-8. `refusal`, both `refusedResult` overloads and `refusedUtf16Result` all word it through
 * `refusalOf`, and `isRefusal` recognises its text by the shared ending.
 */
#include "tools/TextEncoding.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vantrel::textEncoding {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Every refusal ends with this text, which is how `isRefusal` tells one apart.
constexpr std::string_view kRefusalEnd = " reads UTF-8 only and was not run. Save the file as UTF-8.";

bool startsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

Encoding encodingOf(std::string_view bytes) {
    // UTF-16 is judged by its mark alone; the bytes after it are not checked.
    if (startsWith(bytes, "\xFF\xFE")) return Encoding::utf16le;
    if (startsWith(bytes, "\xFE\xFF")) return Encoding::utf16be;
    const bool marked = startsWith(bytes, kUtf8Mark);
    // The mark is skipped before the check, so "EF BB BF" followed by valid UTF-8 is utf8WithBom.
    if (firstInvalidUtf8(marked ? bytes.substr(kUtf8Mark.size()) : bytes)) return Encoding::notUtf8;
    return marked ? Encoding::utf8WithBom : Encoding::utf8;
}

std::string_view nameOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8: return "UTF-8";
        case Encoding::utf8WithBom: return "UTF-8 with a byte-order mark";
        case Encoding::utf16le: return "UTF-16 LE";
        case Encoding::utf16be: return "UTF-16 BE";
        case Encoding::notUtf8: return "not UTF-8";
    }
    return "not UTF-8";
}

std::optional<std::string> refusalOf(std::string_view path, std::string_view bytes, std::string_view tool) {
    const Encoding encoding = encodingOf(bytes);
    if (encoding == Encoding::utf8 || encoding == Encoding::utf8WithBom) return std::nullopt;
    const size_t slash = path.rfind('/');
    // "/p/style.less" is named "style.less"; a path without a slash is used whole.
    std::string text(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (encoding == Encoding::notUtf8) {
        // The offset is taken over all the bytes, mark included, so it counts from the file's
        // start.
        const size_t at = firstInvalidUtf8(bytes).value_or(0);
        size_t line = 1;
        for (size_t i = 0; i < at; ++i) line += bytes[i] == '\n';
        char byte[8];
        // The byte is printed as two upper-case hex digits, e.g. "0xE9".
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[at])));
        text += " is not UTF-8 text (byte " + std::string(byte) + " on line " + std::to_string(line) +
                ": Latin-1 or another 8-bit encoding)";
    } else {
        text += " is " + std::string(nameOf(encoding)) + " text, not UTF-8";
    }
    text += ": " + std::string(tool) + std::string(kRefusalEnd);
    return text;
}

std::optional<std::string> refusal(const std::string& path, std::string_view tool) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened or read gets no refusal, so the tool runs and reports it
    // itself.
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return refusalOf(path, bytes.view(), tool);
}

bool isRefusal(const CompileResult& result) { return result.exception.ends_with(kRefusalEnd); }

namespace {
std::optional<CompileResult> resultOf(const std::string& path, std::optional<std::string> text) {
    if (!text) return std::nullopt;
    CompileResult result;
    result.exception = std::move(*text);
    result.filePath = path;
    return result;
}
}  // namespace

std::optional<CompileResult> refusedResult(const std::string& path, std::string_view tool) {
    return resultOf(path, refusal(path, tool));
}

std::optional<CompileResult> refusedResult(const std::string& path, std::string_view bytes, std::string_view tool) {
    return resultOf(path, refusalOf(path, bytes, tool));
}

std::optional<CompileResult> refusedUtf16Result(const std::string& path, std::string_view tool) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    char mark[2] = {};
    // A file shorter than two bytes has no UTF-16 mark and is not refused.
    if (!in.read(mark, 2)) return std::nullopt;
    const std::string_view bytes(mark, 2);
    const Encoding encoding = encodingOf(bytes);
    if (encoding != Encoding::utf16le && encoding != Encoding::utf16be) return std::nullopt;
    CompileResult result;
    // Two bytes suffice: a UTF-16 refusal names only the encoding, and refusalOf gives text for
    // any encoding that is not UTF-8.
    result.exception = *refusalOf(path, bytes, tool);
    result.filePath = path;
    return result;
}

}  // namespace vantrel::textEncoding
