#include "platform/ProjectBounds.h"

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/CaseInsensitive.h"

namespace vantrel {
namespace fs = std::filesystem;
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

ProjectBounds::ProjectBounds(const fs::path& root) : root_(root.lexically_normal()), realRoot_(realPathOf(root)) {
    if (!root_.has_filename() && root_.has_parent_path() && root_ != root_.root_path()) root_ = root_.parent_path();
}

bool ProjectBounds::carries(const fs::path& path) const {
    if (!realRoot_) return false;
    const auto real = realPathOf(path);
    if (!real) return false;
    // Reached through no link below the root: the real path is the root's with the same names.
    const fs::path below = path.lexically_normal().lexically_relative(root_);
    if (!below.empty() && *below.begin() != ".." && (*realRoot_ / below).lexically_normal() == *real) return true;
    return servableBelow(*realRoot_, *real);
}

FolderTrail::FolderTrail(const fs::path& root) {
    if (auto real = realPathOf(root)) reals_.push_back(std::move(*real));
}

bool FolderTrail::enter(const fs::path& folder, bool linked) {
    if (reals_.empty()) return false;
    // A folder reached through no link lies where its name says, below the folder that lists it.
    std::optional<fs::path> real = linked ? realPathOf(folder) : std::optional(reals_.back() / folder.filename());
    if (!real) return false;
    for (const auto& on : reals_)
        if (on == *real) return false;
    reals_.push_back(std::move(*real));
    linked_.push_back(linked);
    if (linked) ++linkedFolders_;
    return true;
}

bool FolderTrail::take(const ProjectBounds& bounds, const fs::path& path, bool linked, bool isFolder) {
    if ((linked || throughLink()) && !bounds.carries(path)) return false;
    return !isFolder || enter(path, linked);
}

void FolderTrail::leave() {
    if (reals_.size() <= 1) return;
    reals_.pop_back();
    if (linked_.back()) --linkedFolders_;
    linked_.pop_back();
}

}  // namespace vantrel
