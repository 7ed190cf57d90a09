#include "pipeline/OwnWrites.h"

#include <sys/stat.h>

#include <climits>

namespace vantrel {

bool isWatchingMarkerName(std::string_view name) {
    // The temporary file is "." + the marker's name + "." and six characters.
    return name == kWatchingMarker || (name.size() == 1 + kWatchingMarker.size() + 7 && name.starts_with('.') &&
                                       name.substr(1).starts_with(kWatchingMarker) && name[name.size() - 7] == '.');
}

OwnWrites::Left OwnWrites::now(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {true, static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void OwnWrites::record(const std::string& path) {
    const Left left = now(path);
    std::lock_guard lock(mutex_);
    files_[path] = left;
}

bool OwnWrites::matches(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) return false;
    if (found->second == now(path)) return true;
    files_.erase(found);
    return false;
}

bool OwnWrites::ownEntry(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    if (matches(path)) return true;
    // ".<name>.XXXXXX": the temporary file of an atomic write of <name>.
    constexpr std::size_t kSuffix = 7;  // "." and six characters
    if (name.size() <= 1 + kSuffix || name[0] != '.' || name[name.size() - kSuffix] != '.') return false;
    const std::string written = folder + "/" + name.substr(1, name.size() - 1 - kSuffix);
    std::lock_guard lock(mutex_);
    if (files_.contains(written)) return true;
    // A temporary name as long as a name may be holds only the start of a longer name
    // (json::temporaryName).
    if (name.size() < NAME_MAX) return false;
    for (const auto& [path, left] : files_)
        if (path.starts_with(written) && path.find('/', written.size()) == std::string::npos) return true;
    return false;
}

}  // namespace vantrel
