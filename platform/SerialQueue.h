#pragma once
// One serial work queue with one worker thread of its own: tasks run one at a time, in deadline
// order; `post` is due at once, `postAfter` when its delay has passed, and tasks with equal
// deadlines run in the order they were posted. Any thread may post, including the queue's own
// tasks (the task runs after the current one; the queue's lock is never held while a task runs).
//
// `shutdown` drops every task that has not started (due or not), waits for the running one to
// return and joins the thread. It is idempotent, safe from any thread and called by the
// destructor. Called from one of the queue's own tasks, it cannot wait for that task: it drops
// the rest and returns at once, and the thread ends when the calling task returns (a later call
// from another thread, or the destructor, joins it). Destroying the queue from its own task is
// allowed too: the thread is then let go, and ends on its own once that task returns. Tasks
// posted after shutdown are dropped (`post` returns false).
//
// A task that throws is logged and the queue goes on with the next one.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

class SerialQueue {
public:
    using Task = std::function<void()>;

    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // False when the queue is shut down and the task was dropped.
    bool post(Task task);
    bool postAfter(std::chrono::steady_clock::duration delay, Task task);
    void shutdown();
    // True on the queue's own thread (inside one of its tasks).
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
    std::mutex joinMutex_;          // one caller joins; the others wait for it
    std::thread thread_;
};

}  // namespace vantrel
