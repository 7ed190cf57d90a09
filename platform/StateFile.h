#pragma once
// The program's own state files (the user defaults, the recent projects, the record of export
// folders): one rule for a file that is there but cannot be used. It is never overwritten as it
// is: it is moved aside to "<name>.broken" (replacing an earlier one) and the move is logged,
// and only then may a new file be written in its place. A missing file and an empty file are no
// fault.
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace vantrel::state_file
