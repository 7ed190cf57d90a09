/*
 * Maps the project's settings onto absolute folder paths and answers questions about them.
 * processLocations resolves the ignored folders and preprocessor locations against the root and
 * keeps only those that exist. ProcessLocations::contains then tests a path against both lists by
 * plain prefix matching, ignored folders first. configuredFolders builds the ordered list of
 * folders the settings name, each with the folder its value is relative to. fileSystemNumber and
 * folderIdentity read a path's identity from the file system and give 0 or nothing when it cannot
 * be examined.
 */
#include "pipeline/WatchedFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "core/Config.h"
#include "core/Log.h"
#include "core/Text.h"
#include "pipeline/CompileSteps.h"

namespace vantrel::watchedFolders {
namespace {

// Adds a trailing "/" unless one is there, so "" becomes "/" and "/p" becomes "/p/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace

bool usableIgnoreDir(const std::string& name) {
    if (name.empty() || name == "/" || name == ".") {
        logLine("file watcher: the ignored folder \"" + name + "\" would cover the whole project; left out");
        return false;
    }
    return true;
}

// Rebuilds both folder lists, with one disk lookup per folder, on every call.
bool canIProcessFileLocation(const std::string& path, const ConfigValues& config) {
    return processLocations(config).contains(path);
}

ProcessLocations processLocations(const ConfigValues& config) {
    ProcessLocations found;
    // An unset root yields "/", so every folder is then joined to the file system root.
    const std::string root = withSlash(config.root.value_or(""));
    std::error_code ec;
    for (const auto& d : config.ignoreDirs) {
        // The entries that usableIgnoreDir rejects are dropped here as well, but without a log
        // line.
        if (d.empty() || d == "/" || d == ".") continue;
        std::string folder = text::joinPath(root, d);
        if (std::filesystem::exists(folder, ec)) found.ignored.push_back(std::move(folder));
    }
    if (!config.preprocessorLocations || config.preprocessorLocations->empty()) return found;
    for (const auto& entry : *config.preprocessorLocations) {
        // Blanks and tabs around an entry are cut, so "  js\t" becomes "js"; an entry made only of
        // blanks is skipped.
        auto first = entry.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        std::string location = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        std::string folder = text::joinPath(root, location);
        if (std::filesystem::exists(folder, ec)) found.locations.push_back(std::move(folder));
    }
    return found;
}

bool ProcessLocations::contains(const std::string& path) const {
    // Ignored folders are tested first, so a path under both an ignored folder and a location is
    // refused.
    for (const auto& folder : ignored)
        if (path.starts_with(folder)) return false;
    for (const auto& folder : locations)
        if (path.starts_with(folder)) return true;
    return false;
}

std::uint64_t fileSystemNumber(const std::string& path) {
    struct stat st {};
    // Any failure of stat, not only a missing file, gives 0.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_ino);
}

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
    struct statx st {};
    // AT_SYMLINK_NOFOLLOW makes a link describe itself rather than its target; any failure gives
    // nothing.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    FolderIdentity identity;
    // The major number fills the high 32 bits and the minor number the low ones: major 8 and minor
    // 1 give 0x800000001.
    identity.device = (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
    identity.inode = st.stx_ino;
    // The birth time is set only when the file system reports it; otherwise birthNs keeps
    // FolderIdentity's default. For example, 2 s and 5 ns become 2000000005.
    if (st.stx_mask & STATX_BTIME)
        identity.birthNs = std::int64_t(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    return identity;
}

std::vector<ConfiguredFolder> configuredFolders(const ConfigValues& config, const std::string& root) {
    // Normalises lexically without touching the disk, then strips trailing slashes while keeping a
    // lone "/".
    auto normal = [](const std::string& path) {
        std::string out = std::filesystem::path(path).lexically_normal().string();
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    };
    const std::string r = normal(text::joinPath(root, ""));
    const std::string t = normal(text::joinPath(r, config.templateDirectory));
    // Includes and layouts are relative to the template folder, and the template folder is
    // relative to the root.
    std::vector<ConfiguredFolder> folders{{t, "templateDirectory", r},
                                          {normal(text::joinPath(t, config.rootIncludes)), "rootIncludes", t},
                                          {normal(text::joinPath(t, config.rootLayouts)), "rootLayouts", t}};
    for (const auto& [key, value] : {std::pair{"preprocessorScriptOutput", &config.preprocessorScriptOutput},
                                     std::pair{"preprocessorStyleOutput", &config.preprocessorStyleOutput}}) {
        // Unset output settings are skipped; a set one is kept only when outputFolderInRoot
        // returns a folder for it.
        if (!*value) continue;
        if (auto folder = compileSteps::outputFolderInRoot(r, **value)) folders.push_back({*folder, key, r});
    }
    // The models folder always comes last, with an empty key.
    folders.push_back({normal(text::joinPath(r, config.rootModels)), "", r});
    return folders;
}

}  // namespace vantrel::watchedFolders
