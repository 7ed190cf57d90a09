/*
 * Plain string helpers: `distinct` removes duplicates while keeping first positions, and
 * `lastComponent` takes the final path component after trailing slashes are stripped.
 */
#include "publish/LinkText.h"

#include <unordered_set>

#include "core/Text.h"

namespace vantrel::links {

std::vector<std::string> distinct(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& v : values)
        if (seen.insert(v).second) out.push_back(v);
    return out;
}

std::string_view lastComponent(std::string_view path) {
    path = text::withoutTrailingSlashes(path);
    // With no slash the whole trimmed text is returned, so "a/b/" gives "b", "b" gives "b" and ""
    // gives "".
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vantrel::links
