#pragma once
// JSON helpers over nlohmann::ordered_json: parsing never throws and refuses nesting deeper than
// `json::kMaxDepth`, dumping never throws on invalid UTF-8 (it is replaced), and files are
// written atomically.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel {

using ordered_json = nlohmann::ordered_json;

struct JsonParse {
    std::optional<ordered_json> value;  // nothing when the text is not JSON
    std::string error;                  // the reader's description of the fault
    explicit operator bool() const { return value.has_value(); }
};

namespace json {

// The deepest nesting of arrays and objects that `parse` accepts. Copying, comparing and
// dumping a value recurse once per level, so a deeper text is refused before any value is
// built; settings, page models and replies stay far below it.
inline constexpr size_t kMaxDepth = 512;

// How `parse` takes the numbers that the library reads as doubles (those with a fraction or an
// exponent, and whole numbers beyond 64 bits). `asDoubles`: as doubles, for every reader.
// `asWritten`: each is kept as its text, held as a binary value of subtype
// `kNumberTextSubtype` that `dump` writes back as that text, so that a file rewritten from the
// value says what it said (98765432109876543210 is not turned into 9.876543210987654e+19, nor
// 1.5 into "1,5" under a locale whose decimal separator is a comma).
// Only a rewrite of a file asks for it: a reader of such a value finds no number there.
enum class Numbers { asDoubles, asWritten };
inline constexpr std::uint8_t kNumberTextSubtype = 0x4e;

// Replaces every byte that is not part of a valid UTF-8 sequence with U+FFFD.
std::string replacingInvalidUtf8(std::string_view text);
// Parses a text (invalid UTF-8 replaced first); on failure the result holds no value and the reason in `error`.
// A text nested deeper than `kMaxDepth` is a failure, found by a scan that does not recurse.
JsonParse parse(std::string_view text, Numbers numbers = Numbers::asDoubles);
// A `JsonParse::error` fit for a log line or an issue: the reader's message and the position
// stay, the "[json.exception...]" tag goes, and so does the excerpt of the text that the reader
// quotes from the fault on ("; last read: '...'", which may hold a password). What followed the
// excerpt goes with it: the excerpt has no end that a file could not imitate.
std::string errorWithoutExcerpt(std::string_view error);
// Reads and parses a file; a missing or unreadable file is an error value too.
JsonParse parseFile(const std::filesystem::path& path);
// Compact (indent < 0) or pretty (indent >= 0) text; invalid UTF-8 in strings is replaced.
// A number kept as written (`Numbers::asWritten`) is written as its text.
std::string dump(const ordered_json& value, int indent = -1);
inline std::string pretty(const ordered_json& value) { return dump(value, 2); }

// Writes bytes to `path` atomically: the target's real folder opened once, then `writeInFolder`
// there (an exclusive temporary, fsync, the old file's mode kept, a rename inside that folder). A symlinked target is written through (the link's
// destination is replaced, the link stays): a write into a project goes through
// projectWrite::write (core/ProjectWrite.h), which first decides whether it may. Returns false
// and fills `error` on failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr);
// The temporary file's name beside a file named `name`: "." + name + "." and six characters,
// the name cut short where the whole would not fit in one file name (NAME_MAX bytes).
std::string temporaryName(const std::string& name);

// The whole-or-nothing write inside a folder that is already open (`folder`, a descriptor of
// it): a temporary file (`temporaryName` with six unpredictable characters) created in that
// folder exclusively and never through a link, the bytes written and flushed, then renamed over
// `name` inside that same folder (a link at `name` is replaced, never followed: callers resolve
// links first). The file keeps the mode of a plain file it replaces (0644 for a new one).
// `beforeReplace`, when given, is asked once the bytes are on disk: false leaves `name` as it was
// and gives `withdrawn`. Messages name the file as `shown`. The temporary never outlives the call.
enum class FolderWrite { written, withdrawn, failed };
FolderWrite writeInFolder(int folder, const std::string& name, std::string_view bytes,
                          const std::filesystem::path& shown, std::string* error,
                          const std::function<bool()>& beforeReplace = {});
bool writeJsonAtomically(const std::filesystem::path& path, const ordered_json& value,
                         std::string* error = nullptr);

// Accessors that never throw: a missing key or a value of another kind gives nothing.
std::optional<std::string> stringAt(const ordered_json& object, std::string_view key);

}  // namespace json
}  // namespace vantrel
