#pragma once
// Path texts and file steps that the compile steps and stages of a pass share. Paths are texts
// with "/" separators, as the pass keeps them.
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/BuildPass.h"

namespace vantrel::passFiles {

// The part after the last "/" (the whole text when there is none).
std::string fileName(const std::string& path);
// The part before the last "/" ("" when there is none).
std::string folderOf(const std::string& path);

// The length of the part of `path` that names the project folder `root` (with or without its
// trailing "/"), up to and with the "/" after it; 0 when `path` does not lie in `root`. Rules that
// read or rewrite parts of a name (".css.", ".bare.", ".van.css") look only at what follows: the
// project's own folders keep their names, whatever they hold.
std::size_t rootLength(const std::string& root, const std::string& path);
// `path` with `change` applied to the part inside `root` only.
template <typename Change>
std::string changingInsideRoot(const std::string& root, const std::string& path, Change change) {
    const std::size_t length = rootLength(root, path);
    return path.substr(0, length) + change(path.substr(length));
}
// The part of `path` inside `root` (all of it when it does not lie there).
inline std::string insideRoot(const std::string& root, const std::string& path) {
    return path.substr(rootLength(root, path));
}

// Every occurrence of `what` (lower case) replaced by `with`, letter case ignored; the search
// goes on after each replacement.
std::string replacingAllIgnoringCase(std::string text, const std::string& what, const std::string& with);

// Failures read as "no" and are otherwise ignored.
bool exists(const std::string& path);
// Removes the file; the removal is the pass's own (OwnWrites), and the file-date cache forgets it.
void removeFile(PassState& state, const std::string& path);

// What a file written by the pass is: its path, the file it is made from ("" for none: a file
// rewritten in place) and the kind its issue names ("Sass", "Van", "css", ...).
struct Output {
    const std::string& path;
    const std::string& madeFrom;
    std::string_view type;
};

// Replaces the file in one step, under the project's write rule (core/ProjectWrite.h). A write
// that the rule refuses or that fails leaves the earlier file as it was, is logged as
// "<step>: <path> was not written: ..." and files one issue on the path naming why; the next
// write of the path that succeeds clears it. A written file is the pass's own (OwnWrites): its
// events start no further pass. Nothing is written once the project folder is gone
// (`PassState::projectFolderThere`): the line says so, and the folder's one issue stands for it.
bool writeText(PassState& state, const Output& output, const std::string& text, std::string_view step);
// Makes the folder `folder` for an output, and the folders above it that are missing, by the write
// rule's walk (projectWrite::makeFolder): nothing is made where a link on the way leads out of the
// project, or once the project folder is gone; the write that follows is then refused, with its
// issue. True when the folder is there, already or made now; one that could not be made inside
// the project is logged as "<step>: the folder <folder> could not be made: <reason>".
bool makeFolder(const PassState& state, const std::string& folder, std::string_view step);
// What `writeText` does after its write, for a writer of its own: a written file (no `failure`)
// is the pass's own and clears the path's listed issue; a failure is logged and files the issue.
void settleWrite(PassState& state, const std::string& path, std::string_view type,
                 const std::optional<std::string>& failure, std::string_view step);

// True when an issue listed as the pass first asked (the hub's, and reports it has not taken
// yet) names `path`.
bool issueListed(PassState& state, const std::string& path);

// The pass's file-date cache takes the file's present date, so that the pass's own write is no
// change for the next pass, and the file as it is now is the pass's own. Nothing when the date
// cannot be read.
void cacheDate(PassState& state, const std::string& path);

}  // namespace vantrel::passFiles
