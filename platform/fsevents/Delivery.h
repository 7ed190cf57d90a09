#pragma once
// Hands batches and the watch-limit report from a stream's thread to its listener's thread, and
// makes everything posted but not yet run a no-op once the stream is cancelled. Shared by the
// inotify stream and the test double, so both deliver the same way.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fsevents/EventStream.h"

namespace vantrel::fsevents {

// The next event id of the process; ids rise across every stream of the run.
std::uint64_t nextEventId();

class Delivery {
public:
    Delivery(EventStream& stream, Listener* listener, std::function<void(Task)> post);

    // Any thread. Empty batches are not posted.
    void events(std::vector<Event> batch);
    // Any thread; only the first call of a stream reaches the listener.
    void watchLimit(std::size_t foldersLeftOut);
    // Listener's thread: later and already-posted deliveries do nothing.
    void cancel();

private:
    struct State {
        std::atomic<bool> live{true};
        std::atomic<bool> limitReported{false};
    };
    EventStream& stream_;
    Listener* listener_;
    std::function<void(Task)> post_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantrel::fsevents
