/*
 * Runs tasks on the thread that built the queue by posting each one as a queued call to a private
 * QObject, so that thread's Qt event loop delivers it. A shared counter goes up after every task,
 * which lets spinPending tell when sending posted events has stopped producing new work. spinUntil
 * pumps the loop until the caller's condition holds or time runs out. close first nulls the target
 * under the mutex, so enqueue drops any later task, and then deletes the object on the owning
 * thread or schedules its deletion from any other.
 */
#include "platform/QtMainQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <unistd.h>

#include "core/Log.h"

namespace vantrel {

// The thread id is taken here, so the constructing thread is the owner that every later
// ownsCurrentThread check compares against.
QtMainQueue::QtMainQueue()
    : owner_(static_cast<int>(::gettid())),
      target_(new QObject),
      ran_(std::make_shared<std::atomic<std::size_t>>(0)) {
    if (!QCoreApplication::instance()) {
        logLine("main queue: created without a Qt application; tasks will not run");
        return;
    }
    // The application object going away ends the loop: close with it.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, target_,
                     [this] { close(); });
}

QtMainQueue::~QtMainQueue() { close(); }

void QtMainQueue::enqueue(Task task) {
    std::lock_guard lock(mutex_);
    if (!target_) return;  // closed: the task is destroyed unrun
    QMetaObject::invokeMethod(
        target_,
        [task = std::move(task), ran = ran_] {
            runGuarded(task);
            ++*ran;
        },
        Qt::QueuedConnection);
}

bool QtMainQueue::ownsCurrentThread() const { return ::gettid() == owner_; }

std::size_t QtMainQueue::spinPending() {
    if (!ownsCurrentThread()) {
        logLine("main queue: the loop was run from a thread that does not own it");
        return 0;
    }
    QObject* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        target = target_;
    }
    if (!target) return 0;
    // Example: two tasks are queued and the first queues a third. The count moves from 0 to 2 or 3
    // in the first round, reaches 3 by the next, and a round with no change ends the loop,
    // returning 3 either way.
    const std::size_t before = *ran_;
    std::size_t seen = 0;
    // Tasks queued by the tasks themselves run too.
    do {
        seen = *ran_;
        QCoreApplication::sendPostedEvents(target, QEvent::MetaCall);
    } while (*ran_ != seen);
    return *ran_ - before;
}

bool QtMainQueue::spinUntil(const Predicate& done, std::chrono::milliseconds timeout) {
    if (!ownsCurrentThread() || !QCoreApplication::instance()) {
        logLine("main queue: the Qt loop can only be run on its own thread");
        return done();
    }
    // Wakes the waiting loop so conditions changed on other threads are seen.
    QTimer heartbeat;
    // The 5 ms timer stops WaitForMoreEvents from sleeping longer than that, so done() is checked
    // again even when no other event arrives.
    heartbeat.start(5);
    QDeadlineTimer deadline(timeout.count());
    for (;;) {
        // Events are processed before the first check, so even a zero timeout gets one pass over
        // pending events and one check before returning false.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void QtMainQueue::close() {
    QObject* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        target = target_;
        target_ = nullptr;
    }
    if (!target) return;
    // Only the owning thread removes the pending calls and deletes the object at once; any other
    // thread defers the deletion to the owner's loop with deleteLater.
    if (ownsCurrentThread()) {
        // Deleting the object discards its queued calls, which destroys their tasks unrun.
        QCoreApplication::removePostedEvents(target, QEvent::MetaCall);
        delete target;
    } else {
        target->deleteLater();
    }
}

}  // namespace vantrel
