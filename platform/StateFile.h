#pragma once
// The program's own state files (the user defaults, the recent projects, the record of export
// folders): one rule for a file that is there but cannot be used. It is never overwritten as it
// is: it is moved aside to "<name>.broken" (replacing an earlier one) and the move is logged,
// and only then may a new file be written in its place. A missing file and an empty file are no
// fault.
//
// A state file is written whole or not at all and never through a link: a link found in the
// file's place is replaced by the file itself (what it pointed at stays as it was) and the log
// says so. The folders it lies in are the program's state folders (platform/AppFolders.h),
// which no other user can change.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel::state_file {

// Moves `file` aside to "<file>.broken" and logs "<what>: <file> cannot be read (<reason>); kept
// as <name>.broken; <then>" (or why it could not be moved).
void keepBroken(const std::filesystem::path& file, const std::string& what, const std::string& reason,
                const std::string& then);

// Reads the JSON state file `file`. Nothing when it is missing or empty; when it cannot be read,
// does not parse, or its value is not of the kind that `fits` accepts, it is kept aside
// (`keepBroken`) and nothing is returned.
std::optional<ordered_json> read(const std::filesystem::path& file, const std::string& what, bool (*fits)(const ordered_json&),
                                 const std::string& then);

// Writes `bytes` to the state file `file` (json::writeInFolder in its folder): the missing
// folders on the way are made with mode 0700; a link at `file` is removed first and the log
// says "state: <file> was a link; replaced by the file itself, the link's target left as it
// was". A new file gets mode 0600; an existing one keeps its mode, or becomes 0600 when
// `private_` is set. Returns false and fills `error` on failure.
bool write(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr,
           bool private_ = false);
bool writeJson(const std::filesystem::path& file, const ordered_json& value, std::string* error = nullptr);

}  // namespace vantrel::state_file
