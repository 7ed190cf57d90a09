#pragma once
// The one writer of "vantrel.json", and its read within the size limit. Every write is one
// pretty-printed JSON object that replaces the file atomically (a reader sees the old or the new
// file, never a part), under the write rule of the project the file lies in
// (core/ProjectWrite.h, the file's folder as the project): a symlinked file whose target lies
// inside the project is written through, so the link stays and its target keeps its mode; one
// that leads out of the project (or to a source) is read but never written through, and that is
// logged once per file and run. Failed writes are logged and reported to the caller, who may
// ignore them; the file then stays as it was.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel::settings_file {

// The settings file of a project folder.
std::filesystem::path in(const std::filesystem::path& folder);

// The file's text (decoded as Utilities::stringWithContentsOfFile does) when it is at most
// settings_key::kLargestFile bytes; nothing when it is larger, found by its size before a byte
// is read. A missing or unreadable file gives "". The loads, the migration and `setKey` read
// through here, so a file that is too large is neither loaded nor rewritten.
std::optional<std::string> read(const std::filesystem::path& file);

// Writes `object` over the file (creating it when absent): pretty-printed, or on one line when
// that alone keeps it within settings_key::kLargestFile bytes; a larger object is not written
// (false), so no write leaves a file that `read` refuses.
bool write(const std::filesystem::path& file, const ordered_json& object);
// Writes `text` over the file as it stands, under the same rule as `write`.
bool writeText(const std::filesystem::path& file, std::string_view text);

enum class Created { created, alreadyThere, failed };
// Writes `object` only when no file (or link) exists at `file`; never replaces one.
Created createNew(const std::filesystem::path& file, const ordered_json& object);

// Sets one key of an existing file that holds one JSON object: the first key that matches
// ignoring case keeps its spelling, else the key is added. A missing file, one that is too large
// (`read`), or one that does not parse or holds no object, is left alone (returns false). A key
// that already holds the value leaves the file untouched (returns true).
bool setKey(const std::filesystem::path& file, std::string_view key, ordered_json value);

// A JSON reader's error description without the excerpt of the file it quotes (which may hold a
// password): the message and the position stay.
std::string parseErrorWithoutExcerpt(const std::string& description);

// Held by every read-change-write of a settings file in this process (the migration, setKey),
// so two threads never lose each other's change.
std::mutex& rewriteLock();

}  // namespace vantrel::settings_file
