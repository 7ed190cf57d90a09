/*
 * Turns an incoming folder path into the stored project-folder form, and takes a folder's last
 * name back off it.
 */
#include "app/FolderPath.h"

#include "core/Log.h"
#include "core/Text.h"

namespace vantrel {

std::optional<std::string> FolderPath::remembered(const std::string& path, const std::filesystem::path& workingFolder) {
    if (path.empty()) return std::nullopt;
    if (!text::isValidUtf8(path)) {
        logLine("ignored a folder whose name is not UTF-8");
        return std::nullopt;
    }
    std::filesystem::path p(path);
    // Example: "site" with working folder /home/u becomes /home/u/site, which ends as
    // "/home/u/site/".
    if (p.is_relative()) p = workingFolder / p;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // After trimming, the root stays a lone "/" rather than becoming "//".
    if (s != "/") s.push_back('/');
    return s;
}

std::string FolderPath::lastComponent(const std::string& folder) {
    std::string s = folder;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") return "";
    // Trailing slashes were stripped first because filename() of "a/b/" is empty.
    return std::filesystem::path(s).filename().string();
}

}  // namespace vantrel
