#include "platform/SerialQueue.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>

#include "core/Log.h"

namespace vantrel {

struct SerialQueue::State {
    struct Due {
        std::chrono::steady_clock::time_point at;
        std::uint64_t order;
        bool operator<(const Due& o) const { return at != o.at ? at < o.at : order < o.order; }
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::map<Due, Task> tasks;
    std::uint64_t nextOrder = 0;
    bool stopping = false;
    std::thread::id worker;

    bool add(std::chrono::steady_clock::time_point at, Task task) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return false;
            tasks.emplace(Due{at, nextOrder++}, std::move(task));
        }
        wake.notify_all();
        return true;
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (tasks.empty()) {
                wake.wait(lock);
                continue;
            }
            auto first = tasks.begin();
            // A copy: the wait reads its deadline again on waking, when `shutdown` may have freed
            // the task's entry.
            const auto due = first->first.at;
            if (std::chrono::steady_clock::now() < due) {
                wake.wait_until(lock, due);
                continue;
            }
            Task task = std::move(first->second);
            tasks.erase(first);
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                logLine(std::string("serial queue: a task stopped with an error: ") + e.what());
            } catch (...) {
                logLine("serial queue: a task stopped with an error");
            }
            task = nullptr;  // what the task holds goes before the next one starts
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread([state = state_] { state->run(); });
    state_->worker = thread_.get_id();
}

SerialQueue::~SerialQueue() {
    shutdown();
    // Destroyed from its own task: the thread holds the state and ends when the task returns.
    if (thread_.joinable()) thread_.detach();
}

bool SerialQueue::post(Task task) { return state_->add(std::chrono::steady_clock::now(), std::move(task)); }

bool SerialQueue::postAfter(std::chrono::steady_clock::duration delay, Task task) {
    return state_->add(std::chrono::steady_clock::now() + delay, std::move(task));
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    return state_->worker == std::this_thread::get_id();
}

void SerialQueue::shutdown() {
    std::map<State::Due, Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    dropped.clear();  // outside the lock: a dropped task's captures may post to this queue
    if (isCurrent()) return;
    std::lock_guard join(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace vantrel
