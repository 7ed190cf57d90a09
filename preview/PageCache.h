#pragma once
// The texts of project pages as the preview serves them (read with
// `Utilities::stringWithContentsOfFile`, the live-refresh tags put in before the last "</body>"),
// kept for the next request for the same page. An entry holds for one file as it was: its real
// path, the file's identity (device, inode), size, modification and change times, and the exact
// tags put in; any change to one of these reads the file afresh. The caller confines the path
// to the project (its real path, resolved for this request) before it asks; the cache never
// resolves or checks paths itself.
//
// A file changed within the last seconds is read but not kept: a change that follows within the
// same tick of the file system's clock, at the same size, would otherwise go unseen. Bounded in
// bytes, least recently used entries go first. Safe to use from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantrel {

class PageCache {
public:
    explicit PageCache(size_t capacityBytes, std::chrono::seconds settle = std::chrono::seconds(2));
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // The text of the regular file at `realPath` with `tags` put in ("": the text as read).
    // Null when `realPath` is not a regular file itself (a link, a folder, gone); the caller
    // then decides as it would without the cache. A file that has to be read and is larger
    // than `readLimit` bytes is not read: null as well.
    std::shared_ptr<const std::string> page(const std::filesystem::path& realPath, std::string_view tags,
                                            uint64_t readLimit = UINT64_MAX);

private:
    // What identifies one state of a file's bytes.
    struct FileState {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const FileState&) const = default;
    };
    struct Entry {
        std::string key;  // the real path and the tags
        FileState state;
        std::shared_ptr<const std::string> body;
    };
    using Order = std::list<Entry>;

    static std::optional<FileState> stateOf(const std::filesystem::path& path);
    bool settled(const FileState& state) const;

    mutable std::mutex mutex_;
    Order order_;  // most recently used first
    std::unordered_map<std::string, Order::iterator> index_;
    size_t bytes_ = 0;
    const size_t capacity_;
    const std::chrono::seconds settle_;
};

}  // namespace vantrel
