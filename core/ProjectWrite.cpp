#include "core/ProjectWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/CaseInsensitive.h"
#include "core/Fd.h"
#include "core/Json.h"

namespace vantrel::projectWrite {
namespace fs = std::filesystem;

namespace {

// More links in a row than this is a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

fs::path realFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    return ec ? folder : real;
}

// `path` is `root` or lies below it, on whole path components.
bool within(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty last part of a root written with a trailing "/"
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

bool strictlyWithin(const fs::path& root, const fs::path& path) { return within(root, path) && path != root; }

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::atomic<MomentHook> momentHook{nullptr};

void moment(Moment at, const fs::path& target) {
    if (auto hook = momentHook.load()) hook(at, target);
}

// What a walk or a held write came to: done, undone because a link now stands where the rule saw
// none (the rule is asked again), or failed with its reason.
enum class Held { done, changed, failed };

Held failed(std::string* error, const std::string& what, int why) {
    if (error) *error = what + ": " + std::strerror(why);
    return Held::failed;
}

// Opens the real folder `folder` (the project's real root or a folder below it) by a walk from
// `realRoot` that follows no link; with `make`, a missing folder on the way is made. A link on
// the way gives `changed` (the rule is asked again).
Held openFolder(const fs::path& realRoot, const fs::path& folder, bool make, Fd& out, std::string* error) {
    Fd current(::open(realRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return failed(error, "cannot open the project folder " + realRoot.string(), errno);
    const fs::path relative = folder.lexically_relative(realRoot);
    if (relative.empty()) return failed(error, "cannot open " + folder.string(), ENOENT);
    fs::path reached = realRoot;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return Held::changed;  // never below a real root: the rule sees it again
        reached /= part;
        int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return failed(error, "cannot make the folder " + reached.string(), errno);
            next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int why = errno;
            struct stat st {};
            if ((why == ELOOP || why == ENOTDIR) && ::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return Held::changed;
            return failed(error, "cannot open the folder " + reached.string(), why);
        }
        current = Fd(next);
    }
    out = std::move(current);
    return Held::done;
}

// Where an open folder is now, by the kernel's own record of it; nothing when that cannot be read.
std::optional<fs::path> whereNow(int folder) {
    std::error_code ec;
    fs::path now = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
    if (ec) return std::nullopt;
    return now;
}

// The write of `bytes` over the real target `target` (inside `realRoot`, not a link when the rule
// looked): its folder opened by the walk, the temporary made and replaced inside it.
Held writeHeld(const fs::path& realRoot, const fs::path& target, std::string_view bytes, std::string* error) {
    Fd folder;
    if (Held walked = openFolder(realRoot, target.parent_path(), true, folder, error); walked != Held::done) return walked;
    moment(Moment::folderOpened, target);
    const std::string name = target.filename().string();
    struct stat st {};
    const auto isLink = [&] {
        return ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    };
    if (isLink()) return Held::changed;
    bool changed = false;
    const auto written = json::writeInFolder(folder.get(), name, bytes, target, error, [&] {
        moment(Moment::temporaryWritten, target);
        // A link made at the final name since the rule looked: the rule decides again. (One
        // made after this look is replaced by the rename, never written through.)
        if (isLink()) changed = true;
        // The folder itself moved away from where the rule saw it.
        const auto now = whereNow(folder.get());
        if (now && *now != target.parent_path()) changed = true;
        return !changed;
    });
    if (written == json::FolderWrite::written) return Held::done;
    return changed ? Held::changed : Held::failed;
}

// How many times a write goes back to the rule when links keep changing under it.
constexpr int kAttempts = 8;

}  // namespace

bool isSourceName(std::string_view name) {
    const std::string lower = asciiLowercased(std::string(name));
    for (const char* extension : {".sass", ".scss", ".less", ".styl", ".coffee"})
        if (lower.ends_with(extension)) return true;
    return lower.find(".van.css") != std::string::npos || lower.find(".van.js") != std::string::npos;
}

std::optional<fs::path> realTarget(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec) current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const fs::path name = current.filename();
        // A path that ends in "." or ".." names a folder: no file of that name is written.
        if (name.empty() || name == "." || name == "..") return realFolder(current);
        const fs::path folder = realFolder(current.parent_path());
        const fs::path here = folder / name;
        if (!fs::is_symlink(here, ec)) return here;
        const fs::path next = fs::read_symlink(here, ec);
        if (ec) return here;
        current = next.is_absolute() ? next : folder / next;
    }
    return std::nullopt;
}

std::optional<std::string> refusal(const fs::path& root, const fs::path& path, const fs::path& madeFrom) {
    const fs::path realRoot = realFolder(root);
    const auto target = realTarget(path);
    if (!target) return quoted(path) + " is a loop of links: it was not written";
    std::error_code ec;
    fs::path plain = fs::absolute(path, ec);
    if (ec) plain = path;
    // Where the path leads, when a link on the way takes it elsewhere.
    const bool linked = *target != plain.lexically_normal();
    const std::string leads = linked ? quoted(path) + " is a link to " + quoted(*target) : quoted(path);
    if (!strictlyWithin(realRoot, *target))
        return leads + ", which lies outside the project: it was not written";
    if (isSourceName(target->filename().string()))
        return leads + ", a file the project compiles from: it was not written";
    if (!madeFrom.empty()) {
        const auto origin = realTarget(madeFrom);
        if (origin && *origin == *target) return leads + ", the file it is made from: it was not written";
    }
    return std::nullopt;
}

bool write(const fs::path& root, const fs::path& path, std::string_view bytes, const fs::path& madeFrom,
           std::string* error) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (auto refused = refusal(root, path, madeFrom)) {
            if (error) *error = *refused;
            return false;
        }
        // The rule's own resolution is the place written, so that the file checked is the file
        // replaced; a link found on the way since sends the write back to the rule.
        const auto target = realTarget(path);
        if (!target) break;
        moment(Moment::checked, *target);
        switch (writeHeld(realFolder(root), *target, bytes, error)) {
        case Held::done: return true;
        case Held::failed: return false;
        case Held::changed: continue;
        }
    }
    if (error) *error = quoted(path) + " kept changing while it was written: it was not written";
    return false;
}

bool folderInside(const fs::path& root, const fs::path& folder) {
    return within(realFolder(root), realFolder(folder));
}

bool makeFolder(const fs::path& root, const fs::path& folder, std::string* error) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const fs::path realRoot = realFolder(root);
        const fs::path real = realFolder(folder);
        if (!within(realRoot, real)) {
            if (error) *error = quoted(folder) + " lies outside the project: it was not made";
            return false;
        }
        moment(Moment::checked, real);
        Fd made;
        switch (openFolder(realRoot, real, true, made, error)) {
        case Held::done: return true;
        case Held::failed: return false;
        case Held::changed: continue;
        }
    }
    if (error) *error = quoted(folder) + " kept changing while it was made: it was not made";
    return false;
}

void setMomentHookForTests(MomentHook hook) { momentHook.store(hook); }

}  // namespace vantrel::projectWrite
