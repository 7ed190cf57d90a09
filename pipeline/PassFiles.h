#pragma once
// Path texts and file steps that the compile steps and stages of a pass share. Paths are texts
// with "/" separators, as the pass keeps them.
#include <string>
#include <string_view>

#include "pipeline/BuildPass.h"

namespace vantrel::passFiles {

// The part after the last "/" (the whole text when there is none).
std::string fileName(const std::string& path);
// The part before the last "/" ("" when there is none).
std::string folderOf(const std::string& path);

// Every occurrence of `what` (lower case) replaced by `with`, letter case ignored; the search
// goes on after each replacement.
std::string replacingAllIgnoringCase(std::string text, const std::string& what, const std::string& with);

// Failures read as "no" and are otherwise ignored.
bool exists(const std::string& path);
// Removes the file; the removal is the pass's own (OwnWrites), and the file-date cache forgets it.
void removeFile(PassState& state, const std::string& path);

// Replaces the file in one step; a failure is logged as "<step>: <path> was not written: ...".
// A written file is the pass's own (OwnWrites): its events start no further pass.
bool writeText(PassState& state, const std::string& path, const std::string& text, std::string_view step);

// The pass's file-date cache takes the file's present date, so that the pass's own write is no
// change for the next pass, and the file as it is now is the pass's own. Nothing when the date
// cannot be read.
void cacheDate(PassState& state, const std::string& path);

}  // namespace vantrel::passFiles
