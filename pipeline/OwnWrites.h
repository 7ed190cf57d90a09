#pragma once
// The files that the build passes wrote (or removed) themselves, as they left them: path, size
// and modification time. Such a file, still as it was left, is no change: a folder event that
// names nothing else starts no pass, and a pass does not take it for changed. A change anyone
// else makes to it (other bytes, another date) no longer matches and counts as usual; from then
// on the file is forgotten until the next own write. The temporary file of an own write
// (".<name>.XXXXXX" beside it, renamed over it) counts as part of that write.
//
// Any thread; each call takes a short lock of its own.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantrel {

// The file-watching self-test's marker in the project folder (Utilities::saveFileWatching).
inline constexpr std::string_view kWatchingMarker = ".filewatching";
// The marker's own name, or the name of the temporary file that its atomic write renames.
bool isWatchingMarkerName(std::string_view name);

class OwnWrites {
public:
    // Remembers `path` as it is now, right after the write; a missing file as removed.
    void record(const std::string& path);
    // The file is as the last own write or removal left it. A mismatch forgets the record.
    bool matches(const std::string& path);
    // `name`, an entry of `folder` that an event names, is an own write as it was left, or the
    // temporary file of an own write in that folder.
    bool ownEntry(const std::string& folder, const std::string& name);

private:
    struct Left {
        bool exists = false;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Left&) const = default;
    };
    static Left now(const std::string& path);

    std::mutex mutex_;
    std::unordered_map<std::string, Left> files_;
};

}  // namespace vantrel
