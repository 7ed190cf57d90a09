/*
 * Keeps one serial queue per project folder, keyed by the folder's normalised absolute path and
 * created on the first post. `shutdown` first refuses new posts, then signals the stop token that
 * `runOnMain` waits with, and only then shuts down each queue, so a job blocked on the main thread
 * is released before its thread is joined.
 */
#include "publish/ProjectQueue.h"

#include <filesystem>

#include "core/Text.h"
#include "platform/MainQueue.h"

namespace vantrel {

namespace {

std::string folderKey(const std::string& folder) {
    std::error_code ec;
    // lexically_normal keeps a trailing separator ("/p/site/" stays "/p/site/"), so the slashes
    // are stripped after it; "/p/site/" and "/p/site" then share one queue.
    std::filesystem::path p = std::filesystem::absolute(folder, ec).lexically_normal();
    return std::string(text::withoutTrailingSlashes(p.string()));
}

}  // namespace

ProjectQueue::~ProjectQueue() { shutdown(); }

bool ProjectQueue::post(const std::string& folder, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    auto& queue = queues_[folderKey(folder)];
    if (!queue) queue = std::make_unique<SerialQueue>();
    return queue->post(std::move(job));
}

bool ProjectQueue::runOnMain(std::function<void()> task) {
    return MainQueue::sync(std::move(task), stop_.get_token());
}

bool ProjectQueue::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ProjectQueue::shutdown() {
    std::map<std::string, std::unique_ptr<SerialQueue>> queues;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The queues are moved out under the lock but shut down outside it, so a running job that
        // calls `stopping()` while its thread is being joined does not block on `mutex_`.
        queues.swap(queues_);
    }
    stop_.request_stop();  // releases a job waiting in runOnMain
    for (auto& [folder, queue] : queues) queue->shutdown();
}

}  // namespace vantrel
