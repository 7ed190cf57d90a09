#include "platform/http/FilePaths.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/CaseInsensitive.h"
#include "core/Text.h"

namespace vantrel::http {
namespace fs = std::filesystem;

std::optional<std::string> decodeRequestPath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            if (i + 2 >= raw.size()) return std::nullopt;
            int hi = text::hexDigitValue(raw[i + 1]);
            int lo = text::hexDigitValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    if (!text::isValidUtf8(out)) return std::nullopt;
    return out;
}

bool isInsideRoot(const fs::path& root, const fs::path& path) {
    fs::path r = root.lexically_normal();
    fs::path p = path.lexically_normal();
    // "a/b/" normalises with an empty last element; compare the named components only.
    auto named = [](const fs::path& x) {
        std::vector<fs::path> parts;
        for (const auto& part : x) {
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    auto rp = named(r);
    auto pp = named(p);
    if (pp.size() < rp.size()) return false;
    return std::equal(rp.begin(), rp.end(), pp.begin());
}

namespace {
// True when `real` (a real path) lies inside `realRoot` and no component below the root
// begins with "." or, as the first one, names the settings file.
bool servableBelow(const fs::path& realRoot, const fs::path& real) {
    auto p = real.begin();
    for (const auto& part : realRoot) {
        if (part.empty()) continue;
        if (p == real.end() || *p != part) return false;
        ++p;
    }
    bool first = true;
    for (; p != real.end(); ++p) {
        const std::string name = p->string();
        if (name.empty()) continue;
        if (name.front() == '.') return false;
        if (first && equalsIgnoringCase(name, "vantrel.json")) return false;
        first = false;
    }
    return true;
}

// `path` itself (less a trailing "/") when it is absolute, has no "." or ".." component and
// names an existing file or folder reached without passing any symbolic link: it is then its
// own real path. One look-up by the system; nothing when it cannot tell.
std::optional<fs::path> ownRealPath(const fs::path& path) {
    std::string_view text = path.native();
    const bool folder = text.size() > 1 && text.back() == '/';  // then it must be a folder
    if (folder) text.remove_suffix(1);
    if (text.empty() || text.front() != '/' || text.find("//") != std::string_view::npos) return std::nullopt;
    for (size_t at = 0; at != std::string_view::npos;) {
        const size_t next = text.find('/', at + 1);
        const auto part = text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (part == "." || part == "..") return std::nullopt;
        at = next;
    }
    const std::string own(text);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, own.c_str(), &how, sizeof how);
    if (fd < 0) return std::nullopt;
    ::close(static_cast<int>(fd));
    return fs::path(own);
}

// The real path of an existing `path`, every symbolic link followed: the path itself when no
// link lies on it, else what the system says of the path opened (three calls, however deep
// the path), else resolved component by component.
std::optional<fs::path> realPathOf(const fs::path& path) {
    if (auto own = ownRealPath(path)) return own;
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char real[PATH_MAX];
    const ssize_t n = ::readlink(link, real, sizeof real);
    ::close(fd);
    if (n > 0 && static_cast<size_t>(n) < sizeof real && real[0] == '/')
        return fs::path(std::string(real, static_cast<size_t>(n)));
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}
}  // namespace

std::optional<fs::path> servableRealPath(const fs::path& root, const fs::path& path) {
    const auto realRoot = realPathOf(root);
    if (!realRoot) return std::nullopt;
    auto real = realPathOf(path);
    if (!real || !servableBelow(*realRoot, *real)) return std::nullopt;
    return real;
}

std::optional<fs::path> resolveUnderRoot(const fs::path& root, std::string_view rawPath) {
    auto decoded = decodeRequestPath(rawPath);
    if (!decoded) return std::nullopt;
    fs::path relative;
    bool first = true;
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty()) continue;
        if (part.front() == '.') return std::nullopt;
        if (first && equalsIgnoringCase(part, "vantrel.json")) return std::nullopt;
        first = false;
        relative /= std::string(part);
    }
    fs::path full = (root / relative).lexically_normal();
    if (!isInsideRoot(root, full)) return std::nullopt;
    // The text passed; now where it really leads, every symbolic link followed.
    return servableRealPath(root, full);
}

}  // namespace vantrel::http
