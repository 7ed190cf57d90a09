#pragma once
// Main-loop timers. A timer fires on the main thread after its interval, once or repeatedly,
// until it is cancelled. Two implementations: `QtTimers` (the program's Qt event loop) and
// `ManualTimers` (a clock that only moves when a test advances it, firing what came due in
// order). Owners keep the returned handle; dropping the handle does not cancel the timer,
// `cancel()` does, and a cancelled or finished one-shot timer reports `isValid() == false`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vantrel {

class TimerHandle {
public:
    struct State {
        bool valid = true;
        std::function<void()> onCancel;
    };
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Stops the timer; its action never runs again. Safe on an empty or finished handle.
    void cancel();
    bool isValid() const { return state_ && state_->valid; }
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    std::shared_ptr<State> state_;
};

class Timers {
public:
    using Clock = std::chrono::system_clock;
    using Duration = std::chrono::milliseconds;
    virtual ~Timers() = default;

    // The current time of this timer source (wall clock, or the manual clock of tests).
    virtual Clock::time_point now() const = 0;
    // Runs `action` on the main thread after `interval`; again every `interval` when `repeats`.
    // Main thread only.
    virtual TimerHandle schedule(Duration interval, bool repeats, std::function<void()> action) = 0;
};

// Qt event-loop timers; needs a QCoreApplication on the calling (main) thread.
class QtTimers final : public Timers {
public:
    Clock::time_point now() const override { return Clock::now(); }
    TimerHandle schedule(Duration interval, bool repeats, std::function<void()> action) override;
};

// A manual clock for tests: time stands still until `advance` moves it, which fires every
// timer that came due, earliest first (equal times in the order they were scheduled).
class ManualTimers final : public Timers {
public:
    explicit ManualTimers(Clock::time_point start = Clock::time_point(std::chrono::hours(24 * 365 * 50)))
        : now_(start) {}

    Clock::time_point now() const override { return now_; }
    TimerHandle schedule(Duration interval, bool repeats, std::function<void()> action) override;

    void advance(Duration by);
    void setNow(Clock::time_point t) { now_ = t; }
    // Timers that are scheduled and not cancelled.
    size_t pending() const { return entries_->size(); }

private:
    struct Entry {
        Clock::time_point due;
        Duration interval;
        bool repeats;
        std::function<void()> action;
        std::shared_ptr<TimerHandle::State> state;
    };
    Clock::time_point now_;
    std::uint64_t nextId_ = 0;
    // Shared with the handles' cancel actions, so a handle may outlive the clock.
    std::shared_ptr<std::map<std::uint64_t, Entry>> entries_ = std::make_shared<std::map<std::uint64_t, Entry>>();
};

}  // namespace vantrel
