#include "platform/http/WorkerPool.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/Log.h"

namespace vantrel::http {

WorkerPool::WorkerPool(size_t initialThreads, size_t maxThreads) : maxThreads_(std::max<size_t>(1, maxThreads)) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < std::min(initialThreads, maxThreads_); ++i) spawnLocked();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::spawnLocked() {
    threads_.emplace_back([this] { run(); });
}

void WorkerPool::post(std::function<void()> job) {
    bool queued = false, wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ || !threads_.empty()) {
            jobs_.push_back(std::move(job));
            queued = true;
            if (idle_ < jobs_.size() && threads_.size() < maxThreads_ && !stopping_) spawnLocked();
            // A busy thread looks at the queue again before it waits: only a waiting one needs
            // waking.
            wake = idle_ > 0;
        }
    }
    if (!queued) {
        job();  // after shutdown: nothing else would ever run it
        return;
    }
    // Woken after the lock is let go, so that the thread does not wake only to wait for it.
    if (wake) wake_.notify_one();
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping and nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            logLine(std::string("http: a worker job failed: ") + e.what());
        } catch (...) {
            logLine("http: a worker job failed with an unknown exception");
        }
        job = nullptr;  // release what the job captured outside the lock
        lock.lock();
    }
}

void WorkerPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        threads.swap(threads_);
    }
    // The owner never shuts the pool down from one of its own jobs.
    for (auto& t : threads) t.join();
}

}  // namespace vantrel::http
