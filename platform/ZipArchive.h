#pragma once
// Unpacking zip archives (minizip) into a folder, confined to it, and packing one file.
//
// The whole archive is checked before anything is written: an entry whose name is absolute,
// holds a ".." component, a backslash or a NUL refuses the archive, and so does an archive
// without entries, one of more than `kMostUnzipEntries` entries, or one whose entries declare more
// than `kLargestUnzip` bytes in all (no entry yields more than it declares). Symbolic-link and
// device entries are skipped, and so is every entry of a ".git" folder (or a ".git" file, any
// letter case, at any depth): git would run the hooks of such a folder. So is every entry of a
// folder that git takes as a repository of its own, whatever its name: one holding "HEAD" with
// "objects" and "refs", or with "commondir" (names in any letter case, folders implied by deeper
// names too, entries in any order), the archive's own top level included; the rest of the archive
// is unpacked. Files are written 0644 (0755 when the archive marks them executable), folders 0755.
// Nothing is written through a symbolic link: an entry whose folder inside the target is a link,
// or whose own place is one, is skipped.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

inline constexpr std::uint64_t kLargestUnzip = 1ull << 30;  // 1 GiB unpacked, all entries together
inline constexpr std::size_t kMostUnzipEntries = 100000;

struct UnzipResult {
    bool opened = false;   // the file is a zip archive minizip can read
    std::string error;     // "" on success
    // The one folder that every entry lies in, when there is one ("" otherwise).
    std::string topFolder;
    explicit operator bool() const { return opened && error.empty(); }
};

// Unpacks `archive` into `folder` (made when missing). With `overwrite`, existing files are
// replaced; without it, they stay as they are.
UnzipResult unzipInto(const std::filesystem::path& archive, const std::filesystem::path& folder, bool overwrite);

// Writes a new archive `archive` (replacing a file there) holding `bytes` as its one entry
// `entryName`, deflated; false when it cannot.
bool zipOneFile(const std::filesystem::path& archive, const std::string& entryName, const std::string& bytes);

// Makes the folders of `relative` inside `root` (0755) and opens the file there for writing, never
// through a symbolic link; -1 when it cannot (a link on the way, a file in place of a folder, the
// file exists and `overwrite` is false, or it is a link).
int openConfined(const std::filesystem::path& root, const std::filesystem::path& relative, bool overwrite, int mode);
// Makes the folder `relative` inside `root` and the folders on the way (0755), never through a
// symbolic link; false when it cannot.
bool makeConfinedFolder(const std::filesystem::path& root, const std::filesystem::path& relative);
// Renames the file `from` to `to`, both relative to `root` and in folders reached without
// following a symbolic link; without `overwrite` an entry at `to` stays and the call fails with
// errno EEXIST. False (errno set) when it cannot.
bool renameConfined(const std::filesystem::path& root, const std::filesystem::path& from,
                    const std::filesystem::path& to, bool overwrite);
// Removes the file, or with `folder` the empty folder, `relative` inside `root`, reached without
// following a symbolic link; false (errno set) when it cannot.
bool removeConfined(const std::filesystem::path& root, const std::filesystem::path& relative, bool folder);
// A relative path without "." or ".." components, absolute parts, backslashes or NULs ("/"
// separated); nothing otherwise.
std::optional<std::filesystem::path> confinedRelative(std::string_view name);

}  // namespace vantrel
