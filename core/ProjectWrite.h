#pragma once
// The one rule for every file the program writes into a project (compiled stylesheets and
// scripts, minified copies, joined files, lint reports, the site map, and whatever else a caller
// puts into the project's folders):
//
// - The path's real target (every link on the way followed, the file's own link included, even
//   one that leads nowhere yet) lies inside the project's real root.
// - That target is not a file the project compiles, joins or copies from: a Sass, Less, Stylus or
//   CoffeeScript source, a ".van.css" / ".van.js" join, or the very file the output is made from.
//
// Otherwise nothing is written, the target is left as it was, and the caller files one issue
// with the refusal's text, which names the path and where it leads. A cloned or unpacked project
// may hold links aimed anywhere; this is what keeps an output from replacing a source or a file
// of the user's outside the project.
//
// A write that passes the rule is whole or not at all, and it holds at the moment it is made:
// - the real target's folder is opened once, by a walk from the project's real root that follows
//   no link (a folder on the way that is missing is made in that walk, a link there stops it);
// - the temporary file (".<name>.XXXXXX", json::temporaryName, with six unpredictable characters)
//   is created in that open folder exclusively and never through a link;
// - after the bytes are on disk the final name is looked at again in that folder, and the
//   temporary is renamed over it inside that same folder. A rename replaces a name, never what a
//   link there leads to.
// A link that appears on the way while the write runs (a folder swapped for a link, a link made
// at the final name) sends the write back to the rule, which now sees it: a link out of the
// project or to a source refuses, with the usual text; a link inside to a plain file is followed
// as before (the link stays a link). A refused or failed write leaves no temporary file behind.
//
// Pure functions of the file system as it is at the call; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::projectWrite {

// True for a file name the project compiles or joins from (letter case ignored): ".sass",
// ".scss", ".less", ".styl", ".coffee", or a name holding ".van.css" / ".van.js".
bool isSourceName(std::string_view name);

// Where `path` really leads: the real folder it lies in, then the file's own link followed to
// its end (a link that leads nowhere gives where it would write). Nothing for a loop of links.
std::optional<std::filesystem::path> realTarget(const std::filesystem::path& path);

// Why `path` may not be written inside the project folder `root`; nothing when it may. `madeFrom`
// is the file the output is made from (a compiled file's source, a minified copy's stylesheet,
// a lint report's script; empty for none).
std::optional<std::string> refusal(const std::filesystem::path& root, const std::filesystem::path& path,
                                   const std::filesystem::path& madeFrom = {});

// The rule, then the whole-or-nothing write of `bytes` to the real target. False with the reason
// in `error` when the rule refuses the path or the write fails (the earlier file stays whole).
bool write(const std::filesystem::path& root, const std::filesystem::path& path, std::string_view bytes,
           const std::filesystem::path& madeFrom, std::string* error);

// True when `folder` (made or not yet) would lie inside the project's real root once made: a
// folder for an output is made only then.
bool folderInside(const std::filesystem::path& root, const std::filesystem::path& folder);

// Makes `folder` and the folders above it that are missing, by the same walk that a write takes:
// from the project's real root, following no link, so that a folder on the way swapped for a link
// out of the project cannot send a folder there. False with the reason in `error` otherwise.
bool makeFolder(const std::filesystem::path& root, const std::filesystem::path& folder, std::string* error);

// For tests only: called at three moments of every write with the real target, so that a test
// can change the folders at exactly those moments: `checked` (the rule let the path pass, nothing
// is opened yet), `folderOpened` (the real target's folder is open, nothing is written yet) and
// `temporaryWritten` (the temporary holds the bytes, the final name is not replaced yet). Null
// (the default) for none. `makeFolder` calls it too, at `checked` with the real folder (the
// rule let it pass, the walk has not begun).
enum class Moment { checked, folderOpened, temporaryWritten };
using MomentHook = void (*)(Moment moment, const std::filesystem::path& target);
void setMomentHookForTests(MomentHook hook);

}  // namespace vantrel::projectWrite
