#pragma once
// The main queue of the program: tasks are queued calls on a QObject that lives on the thread
// running the Qt event loop (the thread that creates the queue). Create it after the
// QCoreApplication, install it with `MainQueue::install`, and call `MainQueue::shutdown()` (or
// destroy it, on the main thread) before the application object goes away: tasks still queued
// are then dropped, so a waiting `sync` returns false instead of waiting for a loop that is gone.
//
// `spinUntil` and `spinPending` process Qt events on the main thread, so tests that need real
// Qt objects can drive this queue exactly like the simple loop.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/MainQueue.h"

class QObject;

namespace vantrel {

class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void enqueue(Task task) override;
    bool ownsCurrentThread() const override;
    bool spinUntil(const Predicate& done, std::chrono::milliseconds timeout) override;
    std::size_t spinPending() override;
    void close() override;

private:
    int owner_ = 0;
    std::mutex mutex_;            // guards `target_` against close() while enqueueing
    QObject* target_ = nullptr;   // owned; null once closed
    std::shared_ptr<std::atomic<std::size_t>> ran_;  // tasks run, shared with queued calls
};

}  // namespace vantrel
