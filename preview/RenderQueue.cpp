/*
 * Limits concurrent renders with a counter of taken places and a list of waiters in arrival order,
 * both guarded by one mutex. A Place returns its slot when destroyed, and every change wakes all
 * waiters so the head of the line can check again.
 */
#include "preview/RenderQueue.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace vantrel {

namespace {
constexpr auto kRecheck = std::chrono::milliseconds(100);
}

// A count of 0 is raised to 1 so that enter can always succeed eventually.
RenderQueue::RenderQueue(size_t places) : places_(std::max<size_t>(1, places)) {}

size_t RenderQueue::processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<size_t>(count);
    }
    // hardware_concurrency may answer 0, so the result is at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

RenderQueue::Place::~Place() {
    if (queue_) queue_->leave();
}

std::optional<RenderQueue::Place> RenderQueue::enter(const std::function<bool()>& clientGone) {
    auto gone = [&] { return clientGone && clientGone(); };
    std::unique_lock lock(mutex_);
    if (gone()) return std::nullopt;
    // A newcomer takes a free place at once only when nobody is queued, which keeps arrival order.
    if (waiting_.empty() && taken_ < places_) {
        ++taken_;
        return Place(this);
    }
    auto me = waiting_.insert(waiting_.end(), 0);
    for (;;) {
        // The timeout makes clientGone get asked at least every 100 ms even when no place comes
        // free.
        changed_.wait_for(lock, kRecheck);
        const bool first = me == waiting_.begin();
        if (gone()) {
            waiting_.erase(me);
            if (first) changed_.notify_all();  // the next in line may take the place
            return std::nullopt;
        }
        // Only the head of the line may take a place; the others keep waiting.
        if (first && taken_ < places_) {
            waiting_.erase(me);
            ++taken_;
            changed_.notify_all();  // the next in line may find a place too
            return Place(this);
        }
    }
}

size_t RenderQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void RenderQueue::leave() {
    {
        // The count drops under the lock, and the waiters are notified after the lock is released.
        std::lock_guard lock(mutex_);
        --taken_;
    }
    changed_.notify_all();
}

}  // namespace vantrel
