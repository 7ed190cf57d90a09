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
// A write that passes the rule is whole or not at all (json::writeFileAtomically: a temporary
// file beside the real target, then a rename; a link on the way stays a link).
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

}  // namespace vantrel::projectWrite
