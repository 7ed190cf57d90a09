// The event stream over inotify. One thread per stream: it walks the watched folders
// breadth-first adding watches, then sleeps in poll() (no time-out while idle) on the inotify
// descriptor and an eventfd that stop() writes to. A batch window opens with the first event
// after idle and closes 0.1 s later, whatever arrives meanwhile.
//
// Event rules, decided here:
// - every event of a watched folder counts for that folder (flags 0);
// - a folder created or moved in from outside gets watches for its subtree, and an event for
//   each of its folders that already holds entries (they were made before the watch existed);
// - IN_MOVED_FROM followed directly by IN_MOVED_TO with the same cookie is a move inside the
//   tree: the watched subtree is renamed in place. An IN_MOVED_FROM left unpaired is a move out
//   of the tree: the subtree's watches are removed;
// - a folder moved away or deleted gives kRootChanged for every watched path at or below it;
//   the self-events of a folder whose parent is watched are left to the parent's entry event;
// - past the system's watch limit, the folders that could not be watched are kept by path: a
//   folder made later that cannot be watched joins them, one deleted or moved out of the tree
//   leaves them, and their number is told again before the batch in which it changed;
// - IN_Q_OVERFLOW gives kMustScanSubDirs for the first watched path.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/Text.h"
#include "platform/fsevents/Delivery.h"
#include "platform/fsevents/EventStream.h"
#include "platform/fsevents/WatchTree.h"

namespace vantrel::fsevents {
namespace {

// No read events: the build pass reads every file itself.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_EXCL_UNLINK;

class InotifyEventStream final : public EventStream {
public:
    explicit InotifyEventStream(StreamSetup setup)
        : setup_(std::move(setup)), delivery_(*this, setup_.listener, setup_.post, setup_.arrived) {
        for (auto& p : setup_.paths) p = withoutTrailingSlash(p);
        if (!setup_.pruneRoot.empty()) setup_.pruneRoot = withoutTrailingSlash(setup_.pruneRoot);
        if (!setup_.init) setup_.init = [] { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); };
        if (!setup_.addWatch) {
            setup_.addWatch = [](int fd, const std::string& path, std::uint32_t mask) {
                return ::inotify_add_watch(fd, path.c_str(), mask);
            };
        }
    }

    ~InotifyEventStream() override { stop(); }

    void start() override {
        if (thread_.joinable() || stopping_) return;
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            logLine(std::string("File watching could not start: ") + std::strerror(errno));
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

    void requestStop() override {
        stopping_ = true;
        if (wake_ >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        }
    }

    void stop() override {
        requestStop();
        if (thread_.joinable()) thread_.join();
        delivery_.cancel();
        if (wake_ >= 0) {
            ::close(wake_);
            wake_ = -1;
        }
    }

private:
    struct PendingMove {
        std::uint32_t cookie;
        std::string from;
    };

    void run() {
        ::pthread_setname_np(::pthread_self(), "fsevents");
        fd_ = setup_.init();
        if (fd_ < 0) {
            // No instance (EMFILE: the per-user limit): nothing can be watched. Say how much.
            logLine(std::string("File watching could not start: ") + std::strerror(errno));
            limitHit_ = true;
            for (const auto& root : setup_.paths) walk(root, true, false);
            tellLeftOut();
            return;
        }
        const auto began = std::chrono::steady_clock::now();
        for (const auto& root : setup_.paths) {
            if (stopping_) break;
            walk(root, true, false);
        }
        limitHit_ = false;
        tellLeftOut();
        if (stopping_) return closeInstance();
        // Changes from here on are seen (tests wait for this line before they write).
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began);
        // Read by the watch benchmark: "." whatever the locale.
        logLine("File watching set up: " + std::to_string(tree_.size()) + " folders in " +
                text::fixedText(took.count(), 1) + " ms");
        loop();
        closeInstance();
    }

    void closeInstance() {
        ::close(fd_);
        fd_ = -1;
    }

    void loop() {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        while (!stopping_) {
            int timeout = -1;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            int n = ::poll(fds, 2, timeout);
            if (n < 0) {
                if (errno == EINTR) continue;
                logLine(std::string("File watching stopped: ") + std::strerror(errno));
                return;
            }
            if (stopping_ || (fds[1].revents & POLLIN)) return;
            if (fds[0].revents & POLLIN) readEvents();
            if (!deadline && (!batch_.empty() || pending_)) deadline = std::chrono::steady_clock::now() + kLatency;
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                readEvents();  // a move's second half may already be queued
                settlePending();
                tellLeftOut();
                delivery_.events(batch_.take(std::chrono::system_clock::now()));
                deadline.reset();
            }
        }
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        // Bounded, so that a flood of events cannot hold back the end of the window.
        for (int reads = 0; reads < 16 && !stopping_; ++reads) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN) logLine(std::string("File watching read failed: ") + std::strerror(errno));
                return;
            }
            if (n == 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                handle(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            if (!setup_.paths.empty()) add(setup_.paths.front(), kMustScanSubDirs);
            return;
        }
        // A moved-away folder pairs only with the event right after it.
        if (pending_ && !((event.mask & IN_MOVED_TO) && event.cookie == pending_->cookie)) settlePending();
        if (event.mask & IN_IGNORED) {
            tree_.forget(event.wd);
            return;
        }
        auto folder = tree_.pathOf(event.wd);
        if (!folder) return;

        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // Only for a folder without a watched parent; otherwise the parent reports it.
            if (!tree_.watched(parentOf(*folder))) {
                rootsChanged(*folder);
                if (event.mask & IN_MOVE_SELF) dropSubtree(*folder);
            }
            return;
        }

        if (event.len > 0 && event.name[0] != '\0') add(*folder, 0, std::string_view(event.name));
        else add(*folder, 0);
        if (!(event.mask & IN_ISDIR) || event.len == 0 || event.name[0] == '\0') return;
        const std::string child = joinPath(*folder, event.name);
        if (event.mask & IN_CREATE) {
            newFolder(child);
        } else if (event.mask & IN_MOVED_FROM) {
            pending_ = PendingMove{event.cookie, child};
        } else if (event.mask & IN_MOVED_TO) {
            if (pending_ && pending_->cookie == event.cookie) {
                std::string from = std::move(pending_->from);
                pending_.reset();
                movedWithin(from, child);
            } else {
                newFolder(child);
            }
        } else if (event.mask & IN_DELETE) {
            rootsChanged(child);
            moveLeftOut(child, std::nullopt);
        }
    }

    // An IN_MOVED_FROM without its IN_MOVED_TO: the folder left the watched tree.
    void settlePending() {
        if (!pending_) return;
        std::string from = std::move(pending_->from);
        pending_.reset();
        rootsChanged(from);
        dropSubtree(from);
        moveLeftOut(from, std::nullopt);
    }

    void movedWithin(const std::string& from, const std::string& to) {
        rootsChanged(from);
        if (!watchable(to)) {
            dropSubtree(from);
            moveLeftOut(from, std::nullopt);
            return;
        }
        moveLeftOut(from, to);
        if (!tree_.watched(from)) {
            newFolder(to);  // it was not watched where it came from (pruned or excluded there)
            return;
        }
        tree_.rename(from, to);
        // The new place may exclude or prune some of what moved along.
        for (int wd : tree_.subtree(to)) {
            auto path = tree_.pathOf(wd);
            if (path && *path != to && !watchable(*path)) dropSubtree(*path);
        }
    }

    void newFolder(const std::string& path) {
        if (!watchable(path)) return;
        limitHit_ = false;
        walk(path, false, true);
    }

    void dropSubtree(const std::string& path) {
        for (int wd : tree_.subtree(path)) {
            ::inotify_rm_watch(fd_, wd);
            tree_.forget(wd);
        }
    }

    void rootsChanged(const std::string& folder) {
        for (const auto& root : setup_.paths) {
            if (atOrBelow(root, folder)) add(root, kRootChanged);
        }
    }

    void add(const std::string& path, std::uint32_t flags, std::optional<std::string_view> name = std::nullopt) {
        if (!isExcluded(path, setup_.excluded)) batch_.add(path, flags, name);
    }

    bool watchable(const std::string& path) const {
        return !isExcluded(path, setup_.excluded) && !isPruned(path, setup_.pruneRoot);
    }

    // Tells the listener how many folders are not watched now, when that changed since it was
    // last told (nothing while every folder is watched).
    void tellLeftOut() {
        const std::size_t leftOut = leftOutSeen_.size();
        if (leftOut == toldLeftOut_ || stopping_) return;
        toldLeftOut_ = leftOut;
        if (leftOut == 0) logLine("File watching is complete again: every folder is watched");
        else logLine("File watching is incomplete: " + std::to_string(leftOut) + " folders are not watched");
        delivery_.watchLimit(leftOut);
    }

    // The folders left out at or below `from` now lie at the same place below `to`; without
    // `to` they left the tree (deleted, or moved out or to where nothing is watched).
    void moveLeftOut(const std::string& from, const std::optional<std::string>& to) {
        std::vector<std::string> below;
        for (auto it = leftOutSeen_.lower_bound(from); it != leftOutSeen_.end() && it->starts_with(from);) {
            if (atOrBelow(*it, from)) {
                below.push_back(*it);
                it = leftOutSeen_.erase(it);
            } else {
                ++it;
            }
        }
        if (!to) return;
        for (const auto& path : below) leftOutSeen_.insert(*to + path.substr(from.size()));
    }

    // Breadth-first from `top`; folders that could not be watched for the limit join
    // `leftOutSeen_`, and those watched now leave it.
    // `follow`: `top` itself may be a symbolic link (a watched path as given); nothing below is.
    // `announce`: an event for every folder that already holds entries.
    void walk(const std::string& top, bool follow, bool announce) {
        std::deque<std::pair<std::string, bool>> queue{{top, follow}};
        while (!queue.empty()) {
            if (stopping_) return;
            auto [path, followLink] = std::move(queue.front());
            queue.pop_front();
            if (tree_.watched(path) || !watchable(path)) continue;

            // Past the limit, a folder counts as left out once it is known to exist (a watched
            // path as given may be missing).
            bool countIfFolder = false;
            if (limitHit_) {
                if (leftOutSeen_.count(path)) continue;  // overlapping watched paths
                countIfFolder = true;
            } else {
                std::uint32_t mask = kMask | (followLink ? 0 : IN_DONT_FOLLOW);
                int wd = setup_.addWatch(fd_, path, mask);
                if (wd >= 0) {
                    if (!tree_.add(wd, path)) continue;  // the same folder by another path
                    leftOutSeen_.erase(path);
                } else if (errno == ENOSPC) {
                    limitHit_ = true;
                    leftOutSeen_.insert(path);
                } else {
                    // Gone meanwhile, not a folder, a symbolic link, or not ours to read.
                    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
                        logLine("Cannot watch " + path + ": " + std::strerror(errno));
                    continue;
                }
            }

            int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
            if (dirFd < 0) continue;
            if (countIfFolder) leftOutSeen_.insert(path);
            DIR* dir = ::fdopendir(dirFd);
            if (!dir) {
                ::close(dirFd);
                continue;
            }
            bool holdsEntries = false;
            while (dirent* entry = ::readdir(dir)) {
                std::string_view name(entry->d_name);
                if (name == "." || name == "..") continue;
                holdsEntries = true;
                bool isDir = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st{};
                    isDir = ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (isDir) queue.emplace_back(joinPath(path, name), false);
            }
            ::closedir(dir);
            if (announce && holdsEntries) add(path, 0);
        }
    }

    StreamSetup setup_;
    Delivery delivery_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int wake_ = -1;
    // Owned by the stream's thread.
    int fd_ = -1;
    bool limitHit_ = false;
    std::set<std::string> leftOutSeen_;  // the folders not watched for the limit, sorted: a subtree is one range
    std::size_t toldLeftOut_ = 0;
    WatchTree tree_;
    Batch batch_;
    std::optional<PendingMove> pending_;
};

}  // namespace

std::unique_ptr<EventStream> makeInotifyEventStream(StreamSetup setup) {
    return std::make_unique<InotifyEventStream>(std::move(setup));
}

}  // namespace vantrel::fsevents
