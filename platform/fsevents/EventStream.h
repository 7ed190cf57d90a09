#pragma once
// The file-system event stream: folder-level change events for a set of watched folders and
// everything below them, batched and handed to a listener on the listener's own thread.
//
// Contract:
// - An event names the folder in which something changed: an absolute path without a trailing
//   "/" ("/" alone stays "/"). Ordinary changes (a file created, written, deleted, renamed,
//   touched) carry flags 0.
// - A watched path (one of `StreamSetup::paths`) that is moved away or deleted, directly or with a
//   folder above it, gives an event for that watched path with flags exactly `kRootChanged`.
// - Lost events (the kernel queue overflowed) give one event for `paths.front()` with flags
//   `kMustScanSubDirs`: the listener should look at everything again.
// - Batching: the first event after idle opens a fixed window of `kLatency`; when it closes,
//   everything seen in it goes out as one batch holding one event per folder, in the order the
//   folders were first seen, with their flags OR-ed. There is no sliding debounce.
// - Ids rise with every event the process delivers; the time is the batch's delivery time.
// - Events whose folder equals an excluded path or begins with one (plain text prefix) are
//   dropped, and such folders are not watched. Below `StreamSetup::pruneRoot`, folders whose path
//   holds "/.git" and hidden folders below the first level are not watched either (the watcher
//   drops their events anyway); a hidden folder at the first level, such as ".compass", stays.
// - Symbolic links below the watched paths are not followed.
// - Events from the moment of `start()` on; no history.
// - Each event of a batch is shown to `StreamSetup::arrived` (when set) on the stream's own
//   thread before the batch is posted: it learns of an event without waiting for the listener's
//   thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::fsevents {

inline constexpr std::uint32_t kMustScanSubDirs = 0x1;  // events were lost below the path
inline constexpr std::uint32_t kRootChanged = 0x20;     // a watched path was moved or deleted
inline constexpr std::chrono::milliseconds kLatency{100};

struct Event {
    std::string path;
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
    std::chrono::system_clock::time_point time;
    // The entries of the folder that changed, by name, in first-seen order, each once - when the
    // stream could name every change of the batch (`namesKnown`). A change it cannot name (the
    // folder itself, a folder found already holding entries, a root change, lost events), or more
    // than kMaxNames names, leaves `namesKnown` false and `names` empty: anything may have changed.
    std::vector<std::string> names;
    bool namesKnown = false;
};
inline constexpr std::size_t kMaxNames = 64;

class EventStream;

// Called only on the thread that `StreamSetup::post` runs tasks on (the main thread by default;
// the project watcher uses its pass thread).
class Listener {
public:
    virtual ~Listener() = default;
    // One event; a batch arrives as consecutive calls from one posted task.
    virtual void pathWatcher(EventStream& stream, const Event& event) = 0;
    // The system limit on watches (or on inotify instances) was reached, and this many folders
    // that should be watched are not, now. Called when the walk at start left folders out, and
    // again whenever that number changes (folders made or removed later), before the batch that
    // brought the change; 0 once every folder left out is gone or watched. Watches already made
    // stay.
    virtual void watchLimitReached(EventStream& stream, std::size_t foldersLeftOut) = 0;
};

using Task = std::function<void()>;

struct StreamSetup {
    std::vector<std::string> paths;     // watched paths, recursively; the first is the project root
    std::vector<std::string> excluded;  // dropped by equality or plain text prefix; not watched
    std::string pruneRoot;              // empty: no pruning
    Listener* listener = nullptr;
    // Hands a task to the listener's thread without waiting; empty means MainQueue::post.
    std::function<void(Task)> post;
    // Optional: called on the stream's own thread with each event of a batch, in batch order,
    // just before the batch is handed to `post` - so it sees an event as it arrives, however long
    // the listener's thread is busy. Never called once stop() has returned. It must return
    // quickly, touch only what is safe from another thread, and never call the stream.
    std::function<void(const Event&)> arrived;

    // Seams for tests; empty means the real inotify_init1 / inotify_add_watch.
    std::function<int()> init;
    std::function<int(int fd, const std::string& path, std::uint32_t mask)> addWatch;
};

class EventStream {
public:
    virtual ~EventStream() = default;
    // Starts watching on the stream's own thread and returns at once.
    virtual void start() = 0;
    // Asks the stream's thread to end, without waiting; safe from any thread, the stream's own
    // included. A walk over the folders in progress ends at its next folder.
    virtual void requestStop() = 0;
    // Ends the stream and waits for its thread. Afterwards no listener call happens, and batches
    // already posted but not yet run are dropped; called on another thread than the listener's, it
    // also waits for a listener call in progress to return (so the listener must never wait for
    // the caller of stop). Idempotent; the destructor stops too.
    virtual void stop() = 0;
};

using EventStreamFactory = std::function<std::unique_ptr<EventStream>(StreamSetup)>;

// The Linux stream, over inotify.
std::unique_ptr<EventStream> makeInotifyEventStream(StreamSetup setup);

}  // namespace vantrel::fsevents
