#include "platform/AppFolders.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Log.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

fs::path xdgFolder(const char* variable, const fs::path& fallbackInHome) {
    if (auto path = absoluteFromEnvironment(variable)) return *path;
    return AppFolders::home() / fallbackInHome;
}

// The run's temporary folder and the process that made it.
std::mutex temporary_guard;
std::optional<fs::path> temporary_folder;
pid_t temporary_owner = 0;

void removeTemporaryFolder() {
    std::lock_guard lock(temporary_guard);
    if (!temporary_folder || ::getpid() != temporary_owner) return;
    std::error_code ec;
    fs::remove_all(*temporary_folder, ec);
    if (ec) logLine("cannot remove " + temporary_folder->string() + ": " + ec.message());
    temporary_folder.reset();
}

std::optional<fs::path> makeTemporaryFolder(const fs::path& parent) {
    std::string pattern = (parent / "vantrel-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    ::chmod(pattern.c_str(), 0700);
    return fs::path(pattern);
}

// True when `path` lies inside `folder` (whole components; both already absolute).
bool isInside(const fs::path& path, const fs::path& folder) {
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path AppFolders::home() {
    if (auto path = absoluteFromEnvironment("HOME")) return *path;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
        return fs::path(found->pw_dir);
    }
    return fs::path("/");
}

std::optional<fs::path> AppFolders::temporary() {
    std::lock_guard lock(temporary_guard);
    if (temporary_folder && temporary_owner == ::getpid()) return temporary_folder;

    std::optional<fs::path> made;
    if (auto tmpdir = absoluteFromEnvironment("TMPDIR")) made = makeTemporaryFolder(*tmpdir);
    if (!made) made = makeTemporaryFolder("/tmp");
    if (!made) {
        logLine("cannot make a private temporary folder in $TMPDIR or /tmp");
        return std::nullopt;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(removeTemporaryFolder); });
    temporary_folder = made;
    temporary_owner = ::getpid();
    return made;
}

fs::path AppFolders::support() {
    return xdgFolder("XDG_DATA_HOME", fs::path(".local") / "share") / "Vantrel" / "Vantrel";
}

fs::path AppFolders::config() { return xdgFolder("XDG_CONFIG_HOME", ".config") / "Vantrel"; }

fs::path AppFolders::cache() { return xdgFolder("XDG_CACHE_HOME", ".cache") / "Vantrel"; }

std::optional<fs::path> AppFolders::resources() {
    if (const char* chosen = std::getenv("VANTREL_RESOURCES"); chosen && *chosen) {
        return fs::path(chosen);
    }
    std::error_code ec;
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
    if (isInside(fs::weakly_canonical(program, ec), builds) && fs::is_directory(inSource, ec)) {
        return inSource;
    }
    return std::nullopt;
}

std::filesystem::path Utilities::applicationFilesDirectory() { return AppFolders::support() / ""; }

}  // namespace vantrel
