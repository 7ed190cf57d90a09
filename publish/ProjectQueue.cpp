#include "publish/ProjectQueue.h"

#include <filesystem>

#include "core/Text.h"
#include "platform/MainQueue.h"

namespace vantrel {

namespace {

std::string folderKey(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder, ec).lexically_normal();
    return std::string(text::withoutTrailingSlashes(p.string()));
}

}  // namespace

ProjectQueue::~ProjectQueue() { shutdown(); }

bool ProjectQueue::post(const std::string& folder, std::function<void()> job) {
    std::lock_guard lock(sync_->mutex);
    if (sync_->stopping) return false;
    auto& queue = queues_[folderKey(folder)];
    if (!queue) queue = std::make_unique<SerialQueue>();
    return queue->post(std::move(job));
}

bool ProjectQueue::runOnMain(std::function<void()> task) {
    if (MainQueue::isMainThread()) {
        task();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(sync_->mutex);
        if (sync_->stopping) return false;
    }
    MainQueue::post([sync = sync_, done, task = std::move(task)] {
        {
            std::lock_guard lock(sync->mutex);
            if (sync->stopping) return;  // the job no longer waits for it
        }
        task();
        std::lock_guard lock(sync->mutex);
        *done = true;
        sync->changed.notify_all();
    });
    std::unique_lock lock(sync_->mutex);
    sync_->changed.wait(lock, [&] { return *done || sync_->stopping; });
    return *done;
}

bool ProjectQueue::stopping() const {
    std::lock_guard lock(sync_->mutex);
    return sync_->stopping;
}

void ProjectQueue::shutdown() {
    std::map<std::string, std::unique_ptr<SerialQueue>> queues;
    {
        std::lock_guard lock(sync_->mutex);
        sync_->stopping = true;
        sync_->changed.notify_all();
        queues.swap(queues_);
    }
    for (auto& [folder, queue] : queues) queue->shutdown();
}

}  // namespace vantrel
