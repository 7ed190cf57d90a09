/*
 * Decides where the application keeps its state, temporary files and bundled resources, and judges
 * whether a folder path is under the user's sole control. whyOpenToOthers walks the path one
 * component at a time with lstat, following links by splicing their targets into the walk. At each
 * folder it checks the owner, the write bits and the sticky bit. stateFolder picks a base from the
 * XDG variable, HOME or the account's home, and falls back to runOnly, which places state inside
 * the per-process temporary folder. temporary() makes that folder once per process under a mutex
 * and registers its removal at exit.
 */
#include "platform/AppFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Log.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// Unset, empty or relative values count as absent, so HOME=foo is ignored just like an unset HOME.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// Logs `line` once per run.
void logOnce(const std::string& line) {
    // The set holds every distinct line for the whole run; the mutex lets any thread log.
    static std::mutex guard;
    static std::set<std::string> logged;
    std::lock_guard lock(guard);
    if (logged.insert(line).second) logLine(line);
}

// The home of the user's account in the password database; nothing when it names none.
std::optional<fs::path> accountHome() {
    // A lookup failure, a missing entry, or a home that does not start with "/" all give nothing;
    // an entry too large for the buffer counts as a failure.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        *found->pw_dir != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

// True when the group `gid` is the user's private group: the user's primary group, named as
// the user, with no other members.
bool isPrivateGroup(gid_t gid) {
    // Any listed member other than the user, or any failed lookup, makes the group count as
    // shared; an empty member list passes.
    std::vector<char> userBuffer(16384), groupBuffer(65536);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(::geteuid(), &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0 || !foundUser)
        return false;
    if (user.pw_gid != gid) return false;
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
    if (std::strcmp(entry.gr_name, user.pw_name) != 0) return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user.pw_name) != 0) return false;
    return true;
}

bool othersMayWrite(const struct stat& st) {
    // World write always counts; group write counts only when the group is not the user's private
    // group.
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !isPrivateGroup(st.st_gid);
}

// Where a kind of state lives: the XDG variable, its place in the home, its name below
// "<temporary>/state", and what the log calls it.
struct StatePlace {
    const char* variable;
    const char* inHome;
    const char* name;
    const char* what;
};
constexpr StatePlace kData{"XDG_DATA_HOME", ".local/share", "data", "the recent projects and the support files"};
constexpr StatePlace kConfig{"XDG_CONFIG_HOME", ".config", "config", "the defaults"};
constexpr StatePlace kCache{"XDG_CACHE_HOME", ".cache", "cache", "the cache"};

// A folder in which nothing can be made: the state of a run without any private folder.
const fs::path kNowhere = "/dev/null/vantrel-no-state";

// For example, kData with "Vantrel" gives "<temporary>/state/data/Vantrel". This calls
// temporary(), which may make the folder; each distinct reason and place is logged once.
fs::path runOnly(const StatePlace& place, const fs::path& relative, const std::string& why) {
    const auto temporary = AppFolders::temporary();
    const fs::path folder = temporary ? *temporary / "state" / place.name : kNowhere / place.name;
    logOnce("state: " + why + ": " + place.what +
            (temporary ? " are kept for this run only, in " + folder.string() : " are not kept (no private folder)"));
    return folder / relative;
}

// The folder `relative` of a kind of state: in its usual place when that is the user's own,
// else for this run only.
fs::path stateFolder(const StatePlace& place, const fs::path& relative) {
    fs::path base;
    // The order is the XDG variable, then HOME with the usual subfolder, then the account's home.
    // With XDG_DATA_HOME unset and HOME=/home/u, data() gives /home/u/.local/share/Vantrel.
    if (auto chosen = absoluteFromEnvironment(place.variable)) {
        base = *chosen;
    } else if (auto home = absoluteFromEnvironment("HOME")) {
        base = *home / place.inHome;
    } else if (auto account = accountHome(); account && *account != "/") {
        logOnce("state: HOME is unset: the state is kept in " + account->string() + ", the home of the user's account");
        base = *account / place.inHome;
    } else {
        return runOnly(place, relative, "HOME is unset and the user's account names no home");
    }
    const fs::path wanted = base / relative;
    // The check runs on the final folder, not only on the base, with the default End::ownFolder.
    if (auto why = AppFolders::whyOpenToOthers(wanted)) return runOnly(place, relative, "not using " + wanted.string() + " (" + *why + ")");
    return wanted;
}

// The run's temporary folder and the process that made it.
std::mutex temporary_guard;
std::optional<fs::path> temporary_folder;
// Kept beside the folder so that a forked child, whose pid differs, neither reuses nor removes the
// parent's folder.
pid_t temporary_owner = 0;

void removeTemporaryFolder() {
    std::lock_guard lock(temporary_guard);
    // Runs at exit; only the process that made the folder removes it, and a failure is logged
    // rather than raised.
    if (!temporary_folder || ::getpid() != temporary_owner) return;
    std::error_code ec;
    fs::remove_all(*temporary_folder, ec);
    if (ec) logLine("cannot remove " + temporary_folder->string() + ": " + ec.message());
    temporary_folder.reset();
}

std::optional<fs::path> makeTemporaryFolder(const fs::path& parent) {
    std::string pattern = (parent / "vantrel-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the path of the folder
    // it made.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    ::chmod(pattern.c_str(), 0700);
    return fs::path(pattern);
}

// True when `path` lies inside `folder` (whole components; both already absolute).
bool isInside(const fs::path& path, const fs::path& folder) {
    // For example, "/a/b" in "/a" gives "b" (inside), "/a" in "/a" gives "." (inside), and "/c" in
    // "/a" gives "../c" (outside).
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path AppFolders::home() {
    if (auto path = absoluteFromEnvironment("HOME")) return *path;
    if (auto account = accountHome()) return *account;
    return fs::path("/");
}

std::optional<std::string> AppFolders::whyOpenToOthers(const fs::path& folder, End end) {
    if (!folder.is_absolute()) return folder.string() + " is not an absolute path";
    const uid_t user = ::geteuid();
    std::deque<fs::path> rest;
    for (const auto& part : folder.relative_path()) rest.push_back(part);
    fs::path current = "/";
    struct stat st {};
    // From here on, st holds the lstat of current, the folder reached so far, starting with "/".
    if (::lstat("/", &st) != 0) return std::string("/ cannot be examined: ") + std::strerror(errno);
    int links = 0;
    // A folder fails when it is not a folder, is owned by someone other than the user or root, or
    // is writable by others without the sticky bit.
    auto judge = [&](const fs::path& path) -> std::optional<std::string> {
        if (!S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
        if (st.st_uid != user && st.st_uid != 0)
            return path.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        if (othersMayWrite(st) && !(st.st_mode & S_ISVTX)) return path.string() + " may be written by other users";
        return std::nullopt;
    };
    if (auto why = judge(current)) return why;
    while (!rest.empty()) {
        const fs::path name = rest.front();
        rest.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {  // `current` holds no link: its parent is the real one
            current = current.parent_path();
            if (::lstat(current.c_str(), &st) != 0) return current.string() + " cannot be examined: " + std::strerror(errno);
            continue;
        }
        // The stat of the folder that holds next; it is needed when next is missing and to restore
        // st after a link.
        const struct stat holder = st;
        const fs::path next = current / name;
        if (::lstat(next.c_str(), &st) != 0) {
            // Only a missing component ends the walk early; any other lstat error is reported as
            // the reason.
            if (errno != ENOENT) return next.string() + " cannot be examined: " + std::strerror(errno);
            // What is missing is made later: only the user may make it there.
            if (othersMayWrite(holder)) return current.string() + " may be written by other users";
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link in a folder others may write is only as safe as its owner.
            if (othersMayWrite(holder) && st.st_uid != user && st.st_uid != 0)
                return next.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
            // More than 40 links on the way end the walk, which also stops link loops.
            if (++links > 40) return folder.string() + " passes too many links";
            std::vector<char> target(PATH_MAX + 1);
            // readlink writes no terminating zero, so only length bytes are used; a result of zero
            // or a failure is refused.
            const ssize_t length = ::readlink(next.c_str(), target.data(), PATH_MAX);
            if (length <= 0) return next.string() + " cannot be read as a link";
            const fs::path to(std::string(target.data(), size_t(length)));
            const fs::path relative = to.relative_path();
            // A relative target resolves from current: under /home/u, a link x to "../y" queues
            // "..", "y" ahead of the rest.
            std::vector<fs::path> parts(relative.begin(), relative.end());
            rest.insert(rest.begin(), parts.begin(), parts.end());
            // The walk goes on from the link's holder, not from the link itself, so st again
            // describes current.
            st = holder;
            if (to.is_absolute()) {
                current = "/";
                if (::lstat("/", &st) != 0) return std::string("/ cannot be examined: ") + std::strerror(errno);
            }
            continue;
        }
        if (auto why = judge(next)) return why;
        current = next;
    }
    // The last folder examined is judged once more. For End::ownFolder it must not be writable by
    // others even when sticky, while End::sharedParent accepts a sticky one, so /tmp with mode
    // 1777 passes only as a shared parent.
    if (othersMayWrite(st) && !(end == End::sharedParent && (st.st_mode & S_ISVTX)))
        return current.string() + " may be written by other users";
    return std::nullopt;
}

std::optional<fs::path> AppFolders::temporary() {
    std::lock_guard lock(temporary_guard);
    // Cached per process: a forked child sees another pid and makes its own folder.
    if (temporary_folder && temporary_owner == ::getpid()) return temporary_folder;

    // A folder others could rename or replace would not stay private.
    auto usable = [](const fs::path& parent) {
        auto why = whyOpenToOthers(parent, End::sharedParent);
        if (why) logOnce("temporary folder: not in " + parent.string() + ": " + *why);
        return !why;
    };
    std::optional<fs::path> made;
    // TMPDIR is tried first, only when it is absolute and judged usable; /tmp is tried when that
    // gives no folder.
    if (auto tmpdir = absoluteFromEnvironment("TMPDIR"); tmpdir && usable(*tmpdir)) made = makeTemporaryFolder(*tmpdir);
    if (!made && usable("/tmp")) made = makeTemporaryFolder("/tmp");
    if (!made) {
        logLine("cannot make a private temporary folder in $TMPDIR or /tmp");
        return std::nullopt;
    }
    static std::once_flag registered;
    // A forked child inherits this registration; the pid check in removeTemporaryFolder limits it
    // to a folder the child made itself.
    std::call_once(registered, [] { std::atexit(removeTemporaryFolder); });
    temporary_folder = made;
    temporary_owner = ::getpid();
    return made;
}

// Each call reads the environment and checks the folder again.
fs::path AppFolders::data() { return stateFolder(kData, "Vantrel"); }

fs::path AppFolders::support() { return stateFolder(kData, fs::path("Vantrel") / "Vantrel"); }

fs::path AppFolders::config() { return stateFolder(kConfig, "Vantrel"); }

fs::path AppFolders::cache() { return stateFolder(kCache, "Vantrel"); }

std::optional<fs::path> AppFolders::resources() {
    // The variable wins without any check that its folder exists or is absolute.
    if (const char* chosen = std::getenv("VANTREL_RESOURCES"); chosen && *chosen) {
        return fs::path(chosen);
    }
    std::error_code ec;
    // The running program's path comes from /proc/self/exe; without it there are no resources.
    auto program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return resourcesBeside(program);
}

std::optional<fs::path> AppFolders::resourcesBeside(const fs::path& program) {
    std::error_code ec;
    const auto folder = program.parent_path();
    for (const auto& candidate :
         {folder / ".." / "share" / "vantrel" / "resources", folder / "resources"}) {
        if (fs::is_directory(candidate, ec)) return fs::weakly_canonical(candidate, ec);
    }
    const auto source = fs::weakly_canonical(VANTREL_SOURCE_DIR, ec);
    const auto builds = source / "out";
    const auto inSource = source / "resources";
    // The source tree's resources are used only for a program that lies under the source tree's
    // "out" folder.
    if (isInside(fs::weakly_canonical(program, ec), builds) && fs::is_directory(inSource, ec)) {
        return inSource;
    }
    return std::nullopt;
}

std::filesystem::path Utilities::applicationFilesDirectory() { return AppFolders::support() / ""; }

}  // namespace vantrel
