#pragma once
// The threads that run request handlers and WebSocket callbacks, away from the I/O threads.
// Starts with a few threads and adds one whenever a job waits while every thread is busy (up
// to a maximum), so a handler blocked for seconds delays no other connection. Destruction
// runs the jobs still queued, then joins every thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::http {

class WorkerPool {
public:
    explicit WorkerPool(size_t initialThreads = 4, size_t maxThreads = 64);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    // Runs what is queued and joins; later posts run on the caller's thread. Idempotent.
    void shutdown();

private:
    void spawnLocked();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    size_t maxThreads_;
    bool stopping_ = false;
};

}  // namespace vantrel::http
