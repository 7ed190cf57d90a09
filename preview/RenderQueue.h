#pragma once
// Caps the page renders that run at once (each is a Ruby process): a render takes one of a
// fixed number of places, and the renders that find none wait for one in arrival order. A
// waiting render whose client has gone (its connection closed) gives up its turn: nobody
// would read the page.
//
// Threads: any number of threads may enter at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace vantrel {

class RenderQueue {
public:
    // `places` at least 1.
    explicit RenderQueue(size_t places);
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // The number of processors this program may run on: the places of the preview's queue.
    static size_t processorCount();

    // A place held; leaving the scope gives it back.
    class Place {
    public:
        Place(Place&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
        Place& operator=(Place&&) = delete;
        ~Place();

    private:
        friend class RenderQueue;
        explicit Place(RenderQueue* queue) : queue_(queue) {}
        RenderQueue* queue_;
    };

    // Waits for a place. Nothing when `clientGone` says the client has gone: before waiting,
    // or while waiting (asked whenever a place comes free, and at least every 100 ms). An
    // empty `clientGone` never goes.
    std::optional<Place> enter(const std::function<bool()>& clientGone);

    size_t places() const { return places_; }
    // The renders waiting for a place now (for tests and diagnostics).
    size_t waiting() const;

private:
    void leave();

    const size_t places_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t taken_ = 0;
    std::list<int> waiting_;  // one entry per waiting render, in arrival order
};

}  // namespace vantrel
