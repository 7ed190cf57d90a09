/*
 * Serves page texts from a least-recently-used cache bounded in bytes. A list is kept with the
 * most recent entry first, and a map from key to list position finds entries. A lookup compares
 * the file's current stat state with the stored one: a hit moves the entry to the front, and a
 * miss reads the file without holding the lock, then keeps the result only if the file stayed
 * unchanged, has settled and is small enough.
 */
#include "preview/PageCache.h"

#include <sys/stat.h>
#include <time.h>

#include "core/Text.h"
#include "core/Utilities.h"

namespace vantrel {

PageCache::PageCache(size_t capacityBytes, std::chrono::seconds settle) : capacity_(capacityBytes), settle_(settle) {}

std::optional<PageCache::FileState> PageCache::stateOf(const std::filesystem::path& path) {
    struct stat info {};
    // `lstat` does not follow a symbolic link, so a link is not a regular file here and gives
    // null.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileState{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

// Modified at least `settle_` ago by the system's clock (a time in the future never is).
bool PageCache::settled(const FileState& state) const {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A modification time in the future gives a negative age, which is never settled. With a
    // settle time of 2 s, a file modified 1.5 s ago is read but not kept.
    const auto age = std::chrono::seconds(now.tv_sec - state.modifiedSeconds) +
                     std::chrono::nanoseconds(now.tv_nsec - state.modifiedNanoseconds);
    return age >= settle_;
}

std::shared_ptr<const std::string> PageCache::page(const std::filesystem::path& realPath, std::string_view tags,
                                                   uint64_t readLimit) {
    const auto before = stateOf(realPath);
    if (!before) return nullptr;
    std::string key = realPath.native();
    // The NUL separator keeps path "a" with tags "bc" apart from path "ab" with tags "c".
    key += '\0';
    key += tags;
    {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end() && found->second->state == *before) {
            order_.splice(order_.begin(), order_, found->second);
            return found->second->body;
        }
    }
    // `readLimit` applies only when the file must be read, so an entry already cached is returned
    // whatever its size.
    if (before->size > readLimit) return nullptr;

    auto body = std::make_shared<const std::string>(
        text::insertingBeforeLastBody(Utilities::stringWithContentsOfFile(realPath), tags));
    // Kept only when the file stayed as it was while it was read, and has settled.
    const auto after = stateOf(realPath);
    // A body larger than a quarter of the capacity is returned without being kept. With a 64 MiB
    // capacity, a 20 MiB page is never cached.
    if (!after || !(*after == *before) || !settled(*before) || body->size() > capacity_ / 4) return body;

    std::lock_guard lock(mutex_);
    // Another thread may have stored the same key while this one was reading. Removing that entry
    // first keeps `bytes_` and `index_` consistent.
    if (auto found = index_.find(key); found != index_.end()) {
        bytes_ -= found->second->body->size();
        order_.erase(found->second);
        index_.erase(found);
    }
    order_.push_front(Entry{key, *before, body});
    index_.emplace(std::move(key), order_.begin());
    bytes_ += body->size();
    // Evicts from the back, the least recently used end, until the total fits. This may remove the
    // new entry only if the capacity is tiny.
    while (bytes_ > capacity_ && !order_.empty()) {
        bytes_ -= order_.back().body->size();
        index_.erase(order_.back().key);
        order_.pop_back();
    }
    return body;
}

}  // namespace vantrel
