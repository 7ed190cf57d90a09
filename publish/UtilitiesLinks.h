#pragma once
// Path helpers of publishing and the static export: relative paths and the lookup of a project
// file that a URL in a page names. Stateless; they read the file system only to look files up.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One walk of a project folder for many lookups (the export makes one per run).
struct ProjectFileList {
    std::vector<std::string> paths;    // absolute, in walk order
    std::vector<std::string> lowered;  // the same paths in lower case
    // The symbolic links the walk left out (absolute, walk order): those that lead out of the
    // project, to a hidden name or to the settings file, dangle, or lead back to a folder the
    // walk is in. Its callers log them.
    std::vector<std::string> leftOut;
    // What the walk could not look into or at, "<absolute path>: <error>" (walk order): a folder
    // it cannot list, an entry it cannot read the type of (a path beyond the system's length
    // limit). Whatever lies there is missing from `paths`; a caller that must carry every file
    // (the export) fails on them.
    std::vector<std::string> unlisted;
    // Whether a site path names a project file, by site path, as the page rewriting found it:
    // kept for every page of the export, since the list and so the answers do not change. One
    // thread at a time.
    mutable std::map<std::string, bool, std::less<>> found;
    // The answers of `findFileInProject` over this walk, by reference. One thread at a time.
    mutable std::map<std::string, std::string, std::less<>> named;
};

namespace Utilities {

// `path` written relative to the folder `base`: one ".." for each component of `base` after
// the ones both share (compared exactly), then the rest of `path`; "" when they are equal.
// "/s/img/a.png" from "/s/css" gives "../img/a.png".
std::string convertString(std::string_view path, std::string_view withPathRelativeTo);

// The same after one trailing "/" of `root` is dropped and every occurrence of `root` is
// removed from both paths.
std::string convertStringForExport(std::string_view path, std::string_view withPathRelativeTo,
                                   std::string_view root);

// The files of the project folder at any depth, hidden files and folders skipped, as absolute
// paths in walk order (each folder listed and closed before its subfolders are walked). A
// symbolic link counts only when it leads into the project (ProjectBounds): a linked file is
// listed as a file, a linked folder is entered under the link's own path, unless it leads back to
// a folder the walk is in (platform/ProjectBounds.h FolderTrail).
ProjectFileList listProjectFiles(const std::string& projectFolder);

// The project file that a reference found in a text names: the reference is cut at "?", then
// at "#"; a candidate's path holds the reference and its last component equals the reference's
// (letter case ignored both times), and it lies under no "/converted-html/" or "/collections/".
// The longest candidate, or "" (also for an empty reference).
std::string findFileInProject(const std::string& projectFolder, std::string_view path);
// The same over a walk made before (listProjectFiles of the same folder).
std::string findFileInProject(const ProjectFileList& projectFiles, std::string_view path);

// As findFileInProject, but a candidate's last component is compared without its extension,
// and files under "/collections/" count.
std::string findTemplateInProject(const std::string& projectFolder, std::string_view path);

// Root-relative quoted or parenthesised values of `text` (those that do not begin with "//")
// rewritten with one "../" for each component of `page` below `directory` but the first and
// the last.
std::string linksRelative(std::string_view text, std::string_view directory, std::string_view page);
// The same prefix from `page` with `directory` and `rootAssets` removed; every "/value" of
// `text` becomes the prefix and the value with the assets folder turned into "../". A page
// whose extension is "js" comes back unchanged.
std::string styleLinksRelative(std::string_view text, std::string_view directory, std::string_view rootAssets,
                               std::string_view page);

}  // namespace Utilities

}  // namespace vantrel
