#include "platform/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <unistd.h>

#include "core/Log.h"

namespace vantrel {
namespace {

std::mutex installed_guard;
std::shared_ptr<MainQueue>& installed() {
    static std::shared_ptr<MainQueue> queue;
    return queue;
}

// Shared between a waiting `sync` caller and its task, wherever the task ends up.
struct SyncState {
    std::mutex mutex;
    std::condition_variable_any changed;  // waited on with a stop token too
    bool finished = false;
    bool ran = false;
    std::exception_ptr error;

    void finish(bool didRun, std::exception_ptr thrown) {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        ran = didRun;
        error = std::move(thrown);
        changed.notify_all();
    }
};

// Lives as long as the last copy of the task: when the task is dropped unrun, its destruction
// releases the waiter.
struct SyncRelease {
    explicit SyncRelease(std::shared_ptr<SyncState> s) : state(std::move(s)) {}
    SyncRelease(const SyncRelease&) = delete;
    SyncRelease& operator=(const SyncRelease&) = delete;
    ~SyncRelease() { state->finish(false, nullptr); }
    std::shared_ptr<SyncState> state;
};

}  // namespace

void MainQueue::runGuarded(const Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        logLine(std::string("main queue: a task failed: ") + e.what());
    } catch (...) {
        logLine("main queue: a task failed with an unknown exception");
    }
}

std::shared_ptr<MainQueue> MainQueue::current() {
    std::lock_guard lock(installed_guard);
    auto& queue = installed();
    // The default loop belongs to the process's initial thread, whose kernel id is the pid.
    if (!queue) queue = std::make_shared<LoopQueue>(static_cast<int>(::getpid()));
    return queue;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    std::shared_ptr<MainQueue> old;
    {
        std::lock_guard lock(installed_guard);
        old = std::move(installed());
        installed() = std::move(queue);
    }
    // Whatever the old queue still held is dropped, outside the lock.
    if (old) old->close();
}

std::shared_ptr<LoopQueue> MainQueue::installLoop() {
    auto loop = std::make_shared<LoopQueue>();
    install(loop);
    return loop;
}

void MainQueue::shutdown() { current()->close(); }

void MainQueue::post(Task task) {
    if (!task) return;
    current()->enqueue(std::move(task));
}

bool MainQueue::sync(Task task) { return sync(std::move(task), std::stop_token()); }

bool MainQueue::sync(Task task, std::stop_token giveUp) {
    if (!task) return true;
    auto queue = current();
    if (queue->ownsCurrentThread()) {
        task();
        return true;
    }
    if (giveUp.stop_requested()) return false;
    auto state = std::make_shared<SyncState>();
    auto release = std::make_shared<SyncRelease>(state);
    queue->enqueue([task = std::move(task), release = std::move(release), giveUp] {
        if (giveUp.stop_requested()) return;  // the caller no longer waits: dropped unrun
        try {
            task();
            release->state->finish(true, nullptr);
        } catch (...) {
            release->state->finish(true, std::current_exception());
        }
    });
    queue.reset();
    std::unique_lock lock(state->mutex);
    if (!state->changed.wait(lock, giveUp, [&] { return state->finished; })) return false;
    if (state->error) std::rethrow_exception(state->error);
    return state->ran;
}

bool MainQueue::isMainThread() { return current()->ownsCurrentThread(); }

bool MainQueue::runUntil(const Predicate& done, std::chrono::milliseconds timeout) {
    return current()->spinUntil(done, timeout);
}

std::size_t MainQueue::drain() { return current()->spinPending(); }

// ---- LoopQueue ----

struct LoopQueue::State {
    int owner = 0;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Task> tasks;
    bool closed = false;
};

LoopQueue::LoopQueue() : LoopQueue(static_cast<int>(::gettid())) {}

LoopQueue::LoopQueue(int ownerThreadId) : state_(std::make_unique<State>()) {
    state_->owner = ownerThreadId;
}

LoopQueue::~LoopQueue() { close(); }

void LoopQueue::enqueue(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->closed) {
            state_->tasks.push_back(std::move(task));
            state_->arrived.notify_all();
            return;
        }
    }
    // Closed: `task` is destroyed here, outside the lock, which releases a waiting `sync`.
}

bool LoopQueue::ownsCurrentThread() const { return ::gettid() == state_->owner; }

std::size_t LoopQueue::spinPending() {
    if (!ownsCurrentThread()) {
        logLine("main queue: the loop was run from a thread that does not own it");
        return 0;
    }
    std::size_t ran = 0;
    for (;;) {
        std::deque<Task> batch;
        {
            std::lock_guard lock(state_->mutex);
            batch.swap(state_->tasks);
        }
        if (batch.empty()) return ran;
        while (!batch.empty()) {
            Task task = std::move(batch.front());
            batch.pop_front();
            runGuarded(task);
            ++ran;
        }
    }
}

bool LoopQueue::spinUntil(const Predicate& done, std::chrono::milliseconds timeout) {
    if (!ownsCurrentThread()) {
        logLine("main queue: the loop was run from a thread that does not own it");
        return done();
    }
    // Some conditions change on other threads without posting anything; they are looked at
    // again at least this often.
    constexpr auto heartbeat = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        spinPending();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait_until(lock, std::min(deadline, now + heartbeat),
                                   [&] { return !state_->tasks.empty(); });
    }
}

std::size_t LoopQueue::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.size();
}

void LoopQueue::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->tasks);
    }
    // `dropped` is destroyed here, outside the lock.
}

}  // namespace vantrel
