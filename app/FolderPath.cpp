#include "app/FolderPath.h"

#include <unicode/utf8.h>

#include "core/Log.h"

namespace vantrel {
namespace {

bool validUtf8(const std::string& s) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> FolderPath::remembered(const std::string& path, const std::filesystem::path& workingFolder) {
    if (path.empty()) return std::nullopt;
    if (!validUtf8(path)) {
        logLine("ignored a folder whose name is not UTF-8");
        return std::nullopt;
    }
    std::filesystem::path p(path);
    if (p.is_relative()) p = workingFolder / p;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s != "/") s.push_back('/');
    return s;
}

std::string FolderPath::lastComponent(const std::string& folder) {
    std::string s = folder;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") return "";
    return std::filesystem::path(s).filename().string();
}

}  // namespace vantrel
