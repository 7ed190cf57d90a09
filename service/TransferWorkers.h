#pragma once
// The threads of the cloud-storage transfers. Each worker runs on a thread of its own that the
// registry owns; `stopAndJoin` (at quit) sets the stop flag, which every worker's storage requests
// take (they end within about a second, whatever their peer does: see s3::S3::stopWhen) and which
// each worker reads before its next put or copy; it turns every later relay into nothing and joins
// the threads. After it, `start` runs nothing.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class TransferWorkers {
public:
    TransferWorkers() = default;
    ~TransferWorkers() { stopAndJoin(); }
    TransferWorkers(const TransferWorkers&) = delete;
    TransferWorkers& operator=(const TransferWorkers&) = delete;

    // Runs `work` on a new thread named `name` (cut to 15 bytes); false once stopped.
    bool start(const std::string& name, std::function<void()> work);
    void stopAndJoin();
    // True once `stopAndJoin` began; shared so that queued relays can ask after the registry is gone.
    bool stopping() const { return stopped_->load(); }
    std::shared_ptr<const std::atomic<bool>> stopFlag() const { return stopped_; }
    // Workers still running.
    std::size_t running() const;

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vantrel
