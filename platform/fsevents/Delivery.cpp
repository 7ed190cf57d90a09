#include "platform/fsevents/Delivery.h"

#include <utility>

#include "platform/MainQueue.h"

namespace vantrel::fsevents {

std::uint64_t nextEventId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

Delivery::Delivery(EventStream& stream, Listener* listener, std::function<void(Task)> post,
                   std::function<void(const Event&)> arrived)
    : stream_(stream), listener_(listener), post_(std::move(post)), arrived_(std::move(arrived)) {
    if (!post_) post_ = [](Task task) { MainQueue::post(std::move(task)); };
}

void Delivery::events(std::vector<Event> batch) {
    if (batch.empty() || !listener_ || !state_->live) return;
    if (arrived_) {
        for (const Event& event : batch) arrived_(event);
    }
    // The task may outlive this object: it holds the state, and touches the stream and the
    // listener only while the state is live, checked under the lock that cancel() takes.
    post_([state = state_, listener = listener_, stream = &stream_, batch = std::move(batch)] {
        std::lock_guard calling(state->calling);
        for (const Event& event : batch) {
            if (!state->live) return;
            listener->pathWatcher(*stream, event);
        }
    });
}

void Delivery::watchLimit(std::size_t foldersLeftOut) {
    if (!listener_ || !state_->live) return;
    post_([state = state_, listener = listener_, stream = &stream_, foldersLeftOut] {
        std::lock_guard calling(state->calling);
        if (state->live) listener->watchLimitReached(*stream, foldersLeftOut);
    });
}

void Delivery::cancel() {
    state_->live = false;  // a batch in progress ends at its next event
    std::lock_guard calling(state_->calling);
}

}  // namespace vantrel::fsevents
