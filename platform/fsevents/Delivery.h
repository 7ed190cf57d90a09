#pragma once
// Hands batches and the watch-limit report from a stream's thread to its listener's thread, and
// makes everything posted but not yet run a no-op once the stream is cancelled. Shared by the
// inotify stream and the test double, so both deliver the same way.
//
// The stream's `arrived` hook runs here too, on the thread that hands over the batch.
//
// A cancel on another thread than the listener's waits for a listener call in progress to return;
// on the listener's own thread (inside a listener call) it takes effect from the next event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fsevents/EventStream.h"

namespace vantrel::fsevents {

// The next event id of the process; ids rise across every stream of the run.
std::uint64_t nextEventId();

class Delivery {
public:
    Delivery(EventStream& stream, Listener* listener, std::function<void(Task)> post,
             std::function<void(const Event&)> arrived = {});

    // Any thread (the stream's): `arrived` with each event, then the batch is posted. Empty
    // batches are not posted.
    void events(std::vector<Event> batch);
    // Any thread; each call reaches the listener, in order with the batches.
    void watchLimit(std::size_t foldersLeftOut);
    // Any thread: later and already-posted deliveries do nothing, and no listener call is in
    // progress on another thread once it returns.
    void cancel();

private:
    struct State {
        std::recursive_mutex calling;  // held around listener calls
        std::atomic<bool> live{true};
    };
    EventStream& stream_;
    Listener* listener_;
    std::function<void(Task)> post_;
    std::function<void(const Event&)> arrived_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantrel::fsevents
