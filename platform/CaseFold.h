#pragma once
// Finds project files the way a case-insensitive file system would, on a case-sensitive one.
//
// resolve(base, relative) answers the existing path under `base` that `relative` names:
//   1. the exact path, when it exists;
//   2. otherwise component by component: the entry of exactly that name when there is one,
//      else the first entry (in byte order of the names) equal to it under Unicode case folding.
// `relative` is split at "/"; "." and empty components are skipped and ".." steps back. A path
// that is absolute or climbs above `base` lies outside and gives nothing, as does a path that
// does not exist by either rule. Hidden entries are never found: a component that begins with
// "." gives nothing. The path found must also be servable by its real path (FilePaths.h): a
// symbolic link that leads out of `base`, to a hidden entry or to the root's "vantrel.json"
// gives nothing. The path is returned as found, links unresolved. Callers keep the name they
// were asked for in their messages.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct CaseFold {
    static std::optional<std::filesystem::path> resolve(const std::filesystem::path& base,
                                                        std::string_view relative);
    // True when the two UTF-8 texts are equal under Unicode default case folding.
    static bool equal(std::string_view a, std::string_view b);
    // The case-folded form of a UTF-8 text (invalid bytes are replaced).
    static std::string fold(std::string_view text);
};

}  // namespace vantrel
