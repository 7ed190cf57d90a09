#pragma once
// The main thread's work queue. Any thread hands work to the main thread with `post` (returns at
// once) or `sync` (returns when the work has run). In the program the main thread runs the Qt
// event loop (platform/QtMainQueue.h); in tests it is a `LoopQueue` that the test runs with
// `runUntil` or `drain`, no display needed.
//
// Contract of the static calls (they act on the installed queue):
// - `post` and `sync` may be called from any thread. Work runs on the main thread, one task at a
//   time, in the order each thread posted it.
// - `sync` on the main thread runs the task inline (never a deadlock). From another thread it
//   waits; it returns false when the queue was closed before the task ran (the task is then
//   dropped, never run). An exception thrown by the task is rethrown in the caller.
//   Never call `sync` from a thread that the main thread may be joining.
// - `sync` with a stop token also gives up when a stop is requested: it returns false at once,
//   and a task that has not started by then is never run (one already running runs to its end).
// - A posted task that throws is logged and the loop goes on.
// - `runUntil` and `drain` are called on the main thread only (tests, nested waits).
// - `install` picks the implementation. Until something is installed the queue is a LoopQueue
//   owned by the process's initial thread. `installLoop` installs a fresh LoopQueue owned by the
//   calling thread (a test fixture does this in SetUp).
// - `shutdown` at quit closes the installed queue: pending tasks are dropped, later posts are
//   dropped and `sync` returns false at once, so no worker waits on a loop that has stopped.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace vantrel {

class LoopQueue;

class MainQueue {
public:
    using Task = std::function<void()>;
    using Predicate = std::function<bool()>;

    virtual ~MainQueue() = default;

    static void post(Task task);
    static bool sync(Task task);
    static bool sync(Task task, std::stop_token giveUp);
    static bool isMainThread();
    // Runs the main loop until `done()` is true (checked after each task and at least every few
    // milliseconds) or until the time-out; returns the last value of `done()`.
    static bool runUntil(const Predicate& done, std::chrono::milliseconds timeout);
    // Runs every task queued now, and those they queue, then returns how many ran.
    static std::size_t drain();

    static void install(std::shared_ptr<MainQueue> queue);  // nullptr: a new default loop
    static std::shared_ptr<LoopQueue> installLoop();
    static std::shared_ptr<MainQueue> current();
    static void shutdown();

    // What an implementation provides.
    virtual void enqueue(Task task) = 0;        // any thread; dropping a task destroys it unrun
    virtual bool ownsCurrentThread() const = 0;
    virtual bool spinUntil(const Predicate& done, std::chrono::milliseconds timeout) = 0;
    virtual std::size_t spinPending() = 0;
    virtual void close() = 0;                   // drop pending and later tasks

protected:
    // Runs one task on the loop, logging what it throws.
    static void runGuarded(const Task& task);
};

// The simple loop: a locked queue that its owner thread runs on demand.
class LoopQueue final : public MainQueue {
public:
    LoopQueue();                                // owned by the constructing thread
    explicit LoopQueue(int ownerThreadId);      // owned by that kernel thread id
    ~LoopQueue() override;

    void enqueue(Task task) override;
    bool ownsCurrentThread() const override;
    bool spinUntil(const Predicate& done, std::chrono::milliseconds timeout) override;
    std::size_t spinPending() override;
    void close() override;

    std::size_t pending() const;                // tasks queued and not yet run

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantrel
