#pragma once
// Turning a request path into a file path under a document root. Paths from requests are
// percent-decoded exactly once; the result is confined to the root lexically, on a path
// component boundary, before anything is opened.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::http {

// Percent-decodes once ("+" stays "+"). Nothing for a malformed escape, a NUL byte (encoded
// or not) or a result that is not valid UTF-8.
std::optional<std::string> decodeRequestPath(std::string_view raw);

// The file that a raw request path names under `root`, lexically normalised. Nothing when the
// path cannot be decoded, when it would leave the root, when any component below the root
// begins with "." (dot-files, "..", hidden folders), or when it names the root's
// "vantrel.json" (letter case ignored). Symbolic links are not followed here.
std::optional<std::filesystem::path> resolveUnderRoot(const std::filesystem::path& root,
                                                      std::string_view rawPath);

// True when `path` lies inside `root` (or is the root) after lexical normalisation of both,
// compared component by component: "/site-old" is not inside "/site".
bool isInsideRoot(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace vantrel::http
