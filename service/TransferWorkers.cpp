#include "service/TransferWorkers.h"

#include <pthread.h>

#include <exception>
#include <string>

#include "core/Log.h"

namespace vantrel {

bool TransferWorkers::start(const std::string& name, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (stopped_->load()) return false;
    // Finished threads are joined as new ones come, so the list stays short.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->finished.load()) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    self->thread = std::thread([self, label = name.substr(0, 15), work = std::move(work)] {
        ::pthread_setname_np(::pthread_self(), label.c_str());
        try {
            work();
        } catch (const std::exception& e) {
            logLine(std::string("transfer worker ended by an error: ") + e.what());
        }
        self->finished = true;
    });
    workers_.push_back(std::move(worker));
    return true;
}

void TransferWorkers::stopAndJoin() {
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        stopped_->store(true);
        workers.swap(workers_);
    }
    // Said once the stop is asked for and before the wait (each storage request under way ends
    // within about a second of the stop), so that what holds up the quit shows in the log.
    std::size_t running = 0;
    for (const auto& worker : workers)
        if (!worker->finished.load()) ++running;
    if (running > 0)
        logLine("quitting: waiting for " + std::to_string(running) + " storage transfer" + (running == 1 ? "" : "s") +
                " to stop");
    for (auto& worker : workers)
        if (worker->thread.joinable()) worker->thread.join();
}

std::size_t TransferWorkers::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& worker : workers_)
        if (!worker->finished.load()) ++n;
    return n;
}

}  // namespace vantrel
