#pragma once
// The encoding of a file that a tool is about to read, and the one refusal for text that a tool
// cannot take.
//
// The Node tools (lessc, stylus, coffee, clean-css, uglifyjs, Dart Sass, the prefixer, svgo) and libsass read
// their files as UTF-8, with or without a byte-order mark, and silently turn the bytes of any
// other encoding into U+FFFD. Their engines ask `refusal` first: a file in another encoding is
// not given to the tool, and the engine's result is one issue that names the file and its
// encoding, in the same words for every tool. Pure functions, safe on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/CompileResult.h"
#include "core/Text.h"

namespace vantrel::textEncoding {

enum class Encoding {
    utf8,         // valid UTF-8 (ASCII and the empty text included)
    utf8WithBom,  // EF BB BF, then valid UTF-8
    utf16le,      // FF FE, then anything
    utf16be,      // FE FF, then anything
    notUtf8,      // no UTF-16 mark, and bytes that are not UTF-8 (Latin-1, Windows-1252, ...)
};

// UTF-16 by its byte-order mark alone, else UTF-8 with or without its mark when every byte
// after the mark is well-formed UTF-8 (core/Text.h `isValidUtf8`), else `notUtf8`.
Encoding encodingOf(std::string_view bytes);

// "UTF-8", "UTF-8 with a byte-order mark", "UTF-16 LE", "UTF-16 BE", "not UTF-8".
std::string_view nameOf(Encoding encoding);

// The offset of the first byte that does not begin or continue a well-formed UTF-8 sequence;
// nothing for valid UTF-8 (core/Text.h).
using text::firstInvalidUtf8;

// The issue for a file that `tool` (its name as the user knows it, "lessc", "clean-css") cannot
// take, as the file's bytes show:
//   "<name> is UTF-16 LE text, not UTF-8: <tool> reads UTF-8 only and was not run. Save the file as UTF-8."
//   "<name> is not UTF-8 text (byte 0xE9 on line 3: Latin-1 or another 8-bit encoding): <tool> …"
// where <name> is the file's last path component. Nothing for UTF-8 text with or without a mark.
std::optional<std::string> refusalOf(std::string_view path, std::string_view bytes, std::string_view tool);

// The same for the file at `path`, read whole. Nothing also when it is missing or cannot be read:
// the tool then says why itself.
std::optional<std::string> refusal(const std::string& path, std::string_view tool);

// True when `result` is such a refusal (its exception ends as `refusalOf` ends every refusal).
bool isRefusal(const CompileResult& result);

// `refusal` as the engine's failed result: the refusal is the `exception`, `filePath` the file.
std::optional<CompileResult> refusedResult(const std::string& path, std::string_view tool);
// The same for the file's bytes already read.
std::optional<CompileResult> refusedResult(const std::string& path, std::string_view bytes, std::string_view tool);

// `refusedResult` for a tool that takes 8-bit text whatever its encoding but garbles UTF-16
// (Ruby Sass: a Latin-1 file compiles as it should): only a file that begins with a UTF-16
// byte-order mark is refused, in the same words. Reads the file's first two bytes.
std::optional<CompileResult> refusedUtf16Result(const std::string& path, std::string_view tool);

}  // namespace vantrel::textEncoding
