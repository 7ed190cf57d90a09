#pragma once
// The long jobs of a project folder (static exports, deploys) run one at a time, in the order
// asked, on one serial queue per folder: two exports would delete each other's output, and a
// deploy would read a half-written folder. Jobs of different folders run side by side.
//
// `shutdown` (at quit) asks the running jobs to stop (`stopping()` turns true; a job checks it
// between its steps), drops the jobs not started and joins the queues' threads. A job reaches
// the main thread with `runOnMain`, which gives up when the queue stops, so quitting never waits
// on a job that waits on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/SerialQueue.h"

namespace vantrel {

class ProjectQueue {
public:
    ProjectQueue() = default;
    ~ProjectQueue();
    ProjectQueue(const ProjectQueue&) = delete;
    ProjectQueue& operator=(const ProjectQueue&) = delete;

    // Queues `job` behind the jobs of the same folder (compared by its normal absolute form).
    // False after shutdown: the job is dropped.
    bool post(const std::string& folder, std::function<void()> job);
    // From a job: runs `task` on the main thread and waits for it, as MainQueue::sync does (what
    // the task throws is rethrown here). False when the queue stopped first (the task may then
    // never run).
    bool runOnMain(std::function<void()> task);
    bool stopping() const;
    // Turns to stop at shutdown: a job that waits for something else waits on it too.
    std::stop_token stopToken() const { return stop_.get_token(); }
    void shutdown();

private:
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::stop_source stop_;  // its tokens outlive this object in the tasks of `runOnMain`
    std::map<std::string, std::unique_ptr<SerialQueue>> queues_;
};

}  // namespace vantrel
