#pragma once
// What of a project folder may be read on its behalf. One rule for every road that reads the
// project (the preview's serving and rendering, the export, publishing and the deploys): a file
// counts by its real path, every symbolic link followed, and it belongs to the project when that
// real path lies inside the real path of the project's root on a component boundary, no
// component of it below that root begins with "." and the first one below it is not the settings
// file "vantrel.json" (letter case ignored). A link to "~/.ssh/id_rsa", to ".env" or to the
// settings file is thus never read through; a link whose target stays in the project reads as
// that target. Stateless apart from the root resolved once; safe on any thread.
#include <filesystem>
#include <optional>
#include <vector>

namespace vantrel {

// The real path of an existing `path` when it belongs to the project at `root` by the rule
// above; nothing otherwise (also when either does not exist).
std::optional<std::filesystem::path> servableRealPath(const std::filesystem::path& root,
                                                      const std::filesystem::path& path);

// The same rule for a walk over one folder (a project, an export folder, a staging folder): the
// folder's real path is resolved once, when the bounds are made.
class ProjectBounds {
public:
    explicit ProjectBounds(const std::filesystem::path& root);

    // Whether a walk of the folder may carry the entry `path` (named below the root as the walk
    // met it). An entry reached through no symbolic link below the root is the walk's own
    // business (its rules for hidden names and settings files hold) and is carried; one reached
    // through a link only when its real path belongs to the folder by the rule above. A dangling
    // link, or a folder that is gone, carries nothing.
    bool carries(const std::filesystem::path& path) const;

private:
    std::filesystem::path root_;                    // lexically normal, no trailing "/"
    std::optional<std::filesystem::path> realRoot_;
};

// The real folders a walk is inside of, from its root down to the folder it lists. A walk that
// enters folder links (those its bounds carry) enters each folder through the trail: a folder
// whose real path is on the trail already (a link back to the folder itself or one above it)
// would repeat the walk forever and is not entered. Two links to one folder side by side are
// both entered, each under its own path. One walk, one thread.
class FolderTrail {
public:
    // `root`: the folder the walk starts in; a root that does not exist lets nothing be entered.
    explicit FolderTrail(const std::filesystem::path& root);

    // Enters `folder`, an entry of the folder entered last (the root at first); `linked` when the
    // entry is a symbolic link. False, and nothing entered, when its real path is on the trail or
    // cannot be found; every true is followed by one `leave` when the walk is done with it.
    bool enter(const std::filesystem::path& folder, bool linked);
    void leave();
    // The walks' one rule for `path`, an entry of the folder entered last (`linked` when it is a
    // symbolic link, `isFolder` when it is or leads to a folder): a link is taken only when
    // `bounds` carries it, and below a linked folder every entry must be (`throughLink`); a folder
    // taken is entered, unless it leads back to one on the trail. False leaves the entry out with
    // all below it; a link left out is one the walk logs.
    bool take(const ProjectBounds& bounds, const std::filesystem::path& path, bool linked, bool isFolder);
    // Whether a folder on the trail below the root was entered through a link: the entries the
    // walk meets now are then not where their names say, and each must be carried by the walk's
    // bounds itself (a link to the project's folder would otherwise bring its settings file).
    bool throughLink() const { return linkedFolders_ > 0; }

private:
    std::vector<std::filesystem::path> reals_;
    std::vector<bool> linked_;  // for each folder on the trail below the root
    std::size_t linkedFolders_ = 0;
};

}  // namespace vantrel
