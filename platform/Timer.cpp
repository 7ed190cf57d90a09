/*
 * Implements the handle and both timer sources. Each schedule makes a State shared with the
 * handle. Its valid flag gates the action, and its onCancel undoes the scheduling, either by
 * stopping the QTimer or by removing the manual entry.
 */
#include "platform/Timer.h"

#include <QTimer>

namespace vantrel {

void TimerHandle::cancel() {
    if (!state_ || !state_->valid) return;
    state_->valid = false;
    // onCancel is moved out first, so it runs at most once even if cancel is called again from
    // within it.
    if (auto onCancel = std::move(state_->onCancel)) onCancel();
}

TimerHandle QtTimers::schedule(Duration interval, bool repeats, std::function<void()> action) {
    auto state = std::make_shared<TimerHandle::State>();
    auto* timer = new QTimer();
    timer->setSingleShot(!repeats);
    timer->setInterval(static_cast<int>(interval.count()));
    std::weak_ptr<TimerHandle::State> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, weak, repeats, action = std::move(action)] {
        auto s = weak.lock();
        if (!s || !s->valid) return;
        // A one-shot is marked finished before its action runs, so inside the action isValid() is
        // false and cancel() does nothing.
        if (!repeats) {
            s->valid = false;
            s->onCancel = nullptr;
            timer->deleteLater();
        }
        action();
    });
    state->onCancel = [timer] {
        timer->stop();
        timer->deleteLater();
    };
    timer->start();
    return TimerHandle(state);
}

TimerHandle ManualTimers::schedule(Duration interval, bool repeats, std::function<void()> action) {
    auto state = std::make_shared<TimerHandle::State>();
    // Ids rise with each call, so the map's order is the scheduling order that breaks ties in
    // advance.
    const auto id = nextId_++;
    std::weak_ptr<std::map<std::uint64_t, Entry>> entries = entries_;
    state->onCancel = [entries, id] {
        if (auto e = entries.lock()) e->erase(id);
    };
    entries_->emplace(id, Entry{now_ + interval, interval, repeats, std::move(action), state});
    return TimerHandle(state);
}

void ManualTimers::advance(Duration by) {
    const auto target = now_ + by;
    for (;;) {
        auto& entries = *entries_;
        auto next = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // Strict < keeps the earliest-scheduled entry among equal due times. For example, a
            // repeating 100 ms timer and advance(250 ms) fire at +100 and +200, leaving it due at
            // +300.
            if (it->second.due <= target && (next == entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == entries.end()) break;
        now_ = next->second.due;
        auto action = next->second.action;
        auto state = next->second.state;
        if (next->second.repeats && next->second.interval.count() > 0) {
            next->second.due += next->second.interval;
        } else {
            state->valid = false;
            state->onCancel = nullptr;
            entries.erase(next);
        }
        action();
    }
    now_ = target;
}

}  // namespace vantrel
