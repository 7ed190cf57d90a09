// The project queue: one job of a folder at a time, folders side by side, and a quit that never
// waits on a job that waits for the main thread.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/MainQueue.h"
#include "publish/ProjectQueue.h"

using namespace vantrel;

TEST(ProjectQueue, JobsOfOneFolderRunInTurnAndOtherFoldersAlongside) {
    ProjectQueue queue;
    std::promise<void> firstStarted, releaseFirst, otherRan, secondRan;
    std::atomic<bool> firstDone{false}, secondSawFirstDone{false};
    auto release = releaseFirst.get_future().share();
    queue.post("/work/p", [&] {
        firstStarted.set_value();
        release.wait();
        firstDone = true;
    });
    queue.post("/work/p/", [&] {  // the same folder written another way
        secondSawFirstDone = firstDone.load();
        secondRan.set_value();
    });
    firstStarted.get_future().wait();
    queue.post("/work/q", [&] { otherRan.set_value(); });
    // Another folder's job runs while the first folder's job still holds its queue.
    EXPECT_EQ(otherRan.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto second = secondRan.get_future();
    releaseFirst.set_value();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(secondSawFirstDone);
}

TEST(ProjectQueue, ShutdownReleasesAJobWaitingForTheMainThread) {
    auto loop = MainQueue::installLoop();
    ProjectQueue queue;
    std::promise<void> started;
    std::promise<bool> answered;
    queue.post("/work/p", [&] {
        started.set_value();
        answered.set_value(queue.runOnMain([] {}));
    });
    started.get_future().wait();
    // The main thread never turns its loop here: only the stop can release the job.
    queue.shutdown();
    auto result = answered.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "shutdown joined the job";
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(queue.post("/work/p", [] {}));
    MainQueue::drain();  // a task posted before the stop does nothing now
    MainQueue::install(nullptr);
}

TEST(ProjectQueue, AMainThreadTaskThatThrowsEndsTheJobsWait) {
    auto loop = MainQueue::installLoop();
    ProjectQueue queue;
    std::promise<std::string> caught;
    auto result = caught.get_future();
    queue.post("/work/p", [&] {
        try {
            queue.runOnMain([] { throw std::runtime_error("status bar gone"); });
            caught.set_value("returned");
        } catch (const std::runtime_error& e) {
            caught.set_value(e.what());
        }
    });
    // The queue keeps running: only the thrown task's end can release the job.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(30)));
    EXPECT_EQ(result.get(), "status bar gone");
    EXPECT_FALSE(queue.stopping());
    queue.shutdown();
    MainQueue::install(nullptr);
}
