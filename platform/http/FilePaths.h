#pragma once
// Turning a request path into a file path under a document root. Paths from requests are
// percent-decoded exactly once and confined to the root twice before anything is opened: as
// text, on a path component boundary, and then by the real path the file system resolves
// (every symbolic link followed), so a link inside the project cannot lead out of it or to a
// file the server hides.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ProjectBounds.h"

namespace vantrel::http {

// Percent-decodes once ("+" stays "+"). Nothing for a malformed escape or a NUL byte (encoded
// or not). The result is bytes, not necessarily UTF-8: Linux stores a file's name as the bytes it
// was given, so a name in another encoding ("caf\xe9.txt" in Latin-1) is asked for by its bytes.
std::optional<std::string> decodeRequestPath(std::string_view raw);

// The real path of the existing file or folder that a raw request path names under `root`.
// Nothing when the path cannot be decoded, when any component of it begins with "." (dot-files,
// "..", hidden folders) or names the root's "vantrel.json" (letter case ignored), when nothing
// exists there, or when its real path is not servable (servableRealPath, ProjectBounds.h).
std::optional<std::filesystem::path> resolveUnderRoot(const std::filesystem::path& root,
                                                      std::string_view rawPath);

// True when `path` lies inside `root` (or is the root) after lexical normalisation of both,
// compared component by component: "/site-old" is not inside "/site".
bool isInsideRoot(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace vantrel::http
