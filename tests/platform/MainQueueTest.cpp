/*
 * Runs one set of tests against each of two MainQueue kinds, a plain loop and a Qt-based one. Each
 * kind is installed as the process-wide queue before a test and replaced by a fresh plain loop
 * after it. Worker threads hand tasks to the main thread with post or sync, and the main thread
 * runs them only inside runUntil or drain. So a test starts its workers, then pumps the queue
 * until a flag shows they are done. Further tests cover shutdown, stop tokens and which thread the
 * default loop counts as the main one.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/QtMainQueue.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Names a queue kind and builds a fresh instance of it, so every parameterised test gets a queue
// of its own.
struct QueueKind {
    const char* name;
    std::function<std::shared_ptr<MainQueue>()> make;
};

// gtest uses a PrintTo found by lookup to print a parameter, so failure messages show the kind's
// name.
void PrintTo(const QueueKind& kind, std::ostream* out) { *out << kind.name; }

const QueueKind queueKinds[] = {
    {"SimpleLoop", [] { return std::shared_ptr<MainQueue>(std::make_shared<LoopQueue>()); }},
    {"QtLoop",
     [] {
         return std::shared_ptr<MainQueue>(std::make_shared<QtMainQueue>());
     }},
};

class MainQueueTest : public ::testing::TestWithParam<QueueKind> {
protected:
    void SetUp() override { MainQueue::install(GetParam().make()); }
    // The fresh plain loop drops whatever the test left queued or shut down.
    void TearDown() override { MainQueue::installLoop(); }
};

INSTANTIATE_TEST_SUITE_P(Both, MainQueueTest, ::testing::ValuesIn(queueKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MainQueueTest, PostsFromWorkersRunOnTheMainThreadInEachWorkersOrder) {
    constexpr int workers = 4, perWorker = 200;
    // The id of the test's thread, which every task compares with its own.
    const pid_t mainThread = ::gettid();
    std::mutex guard;
    std::vector<std::vector<int>> seen(workers);
    std::atomic<int> wrongThread{0}, total{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // Tasks of one worker must keep their order, while tasks of different workers may
        // interleave, so each worker records into its own list.
        threads.emplace_back([&, w] {
            EXPECT_FALSE(MainQueue::isMainThread());
            for (int i = 0; i < perWorker; ++i) {
                MainQueue::post([&, w, i] {
                    if (::gettid() != mainThread || !MainQueue::isMainThread()) ++wrongThread;
                    std::lock_guard lock(guard);
                    seen[w].push_back(i);
                    ++total;
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    // All workers are joined first, so the 4 × 200 = 800 tasks are already queued, and runUntil
    // runs them here until the count reaches 800.
    ASSERT_TRUE(MainQueue::runUntil([&] { return total == workers * perWorker; }, 30s));
    EXPECT_EQ(wrongThread, 0);
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), size_t(perWorker));
        // Entry i must hold i, which means worker w's task i ran as the i-th of that worker's
        // tasks.
        for (int i = 0; i < perWorker; ++i) EXPECT_EQ(list[i], i);
    }
}

TEST_P(MainQueueTest, SyncWaitsForTheTaskOnTheMainThread) {
    const pid_t mainThread = ::gettid();
    pid_t ranOn = 0;
    int valueAfterSync = 0;
    std::atomic<bool> workerDone{false};

    std::thread worker([&] {
        int value = 0;
        // The worker stays blocked in sync until the main thread, pumped by runUntil, has run the
        // task; true means the task ran.
        EXPECT_TRUE(MainQueue::sync([&] {
            ranOn = ::gettid();
            value = 42;
        }));
        valueAfterSync = value;  // the task's write is visible once sync returns
        workerDone = true;
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return workerDone.load(); }, 30s));
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(valueAfterSync, 42);
}

TEST_P(MainQueueTest, SyncRethrowsWhatTheTaskThrew) {
    bool caught = false;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        try {
            // The task throws on the main thread and the exception comes back out of sync in the
            // waiting worker.
            MainQueue::sync([] { throw std::runtime_error("from the main thread"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "from the main thread";
        }
        workerDone = true;
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return workerDone.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(caught);
}

TEST_P(MainQueueTest, SyncOnTheMainThreadRunsInline) {
    bool inlineRan = false;
    EXPECT_TRUE(MainQueue::sync([&] { inlineRan = true; }));
    EXPECT_TRUE(inlineRan);  // no loop turn was needed
}

TEST_P(MainQueueTest, PostWaitsForTheLoopAndDrainRunsWhatTasksPost) {
    int order = 0, posted = 0, nested = 0;
    MainQueue::post([&] {
        posted = ++order;
        MainQueue::post([&] { nested = ++order; });  // queued by a task: drain runs it too
    });
    EXPECT_EQ(posted, 0);  // post never runs inline
    // The count is 2: the outer task and the task it queued while the drain was running.
    EXPECT_EQ(MainQueue::drain(), 2u);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(nested, 2);
}

TEST_P(MainQueueTest, AThrowingPostedTaskDoesNotStopTheLoop) {
    bool later = false;
    MainQueue::post([] { throw std::runtime_error("lost task"); });
    MainQueue::post([&] { later = true; });
    // The queue catches the first task's exception, so the second task still runs.
    MainQueue::drain();
    EXPECT_TRUE(later);
}

TEST_P(MainQueueTest, ShutdownDropsPendingTasks) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    MainQueue::post([&ran, token] { ran = true; });
    // The count is 2: the test's pointer plus the copy captured by the queued task.
    EXPECT_EQ(token.use_count(), 2);
    MainQueue::shutdown();
    EXPECT_EQ(token.use_count(), 1);  // the queued task was destroyed, not kept
    EXPECT_EQ(MainQueue::drain(), 0u);
    EXPECT_FALSE(ran);
}

TEST_P(MainQueueTest, AfterShutdownSyncNeverWaits) {
    MainQueue::shutdown();
    bool result = true, syncRan = false;
    std::thread worker([&] { result = MainQueue::sync([&] { syncRan = true; }); });
    worker.join();  // a closed queue never makes sync wait
    EXPECT_FALSE(result);
    EXPECT_FALSE(syncRan);
}

// A worker already waiting in sync when the loop closes is released with false.
TEST(MainQueueLoop, CloseReleasesAWaitingSync) {
    auto loop = MainQueue::installLoop();
    std::atomic<int> result{-1};
    std::thread worker([&] { result = MainQueue::sync([] {}) ? 1 : 0; });
    while (loop->pending() == 0) std::this_thread::yield();
    EXPECT_EQ(result, -1);
    MainQueue::shutdown();
    worker.join();
    EXPECT_EQ(result, 0);
    MainQueue::installLoop();
}

// A stop request releases a waiting sync with false, and the task, not yet run, never runs.
TEST(MainQueueLoop, AStopRequestReleasesAWaitingSyncAndDropsItsTask) {
    auto loop = MainQueue::installLoop();
    std::stop_source stop;
    std::atomic<int> result{-1};
    bool ran = false;
    // The stop token passed to sync ends its wait when a stop is requested.
    std::thread worker([&] { result = MainQueue::sync([&] { ran = true; }, stop.get_token()) ? 1 : 0; });
    while (loop->pending() == 0) std::this_thread::yield();
    EXPECT_EQ(result, -1);
    stop.request_stop();
    worker.join();
    EXPECT_EQ(result, 0);
    // Runs whatever is still queued; ran staying false shows that the stopped task was taken out
    // of the queue.
    MainQueue::drain();
    EXPECT_FALSE(ran);
    MainQueue::installLoop();
}

TEST(MainQueueLoop, TheDefaultLoopBelongsToTheInitialThread) {
    // With no queue installed, the main thread is the process's initial thread, the one whose
    // thread id equals the process id.
    MainQueue::install(nullptr);
    EXPECT_EQ(MainQueue::isMainThread(), ::gettid() == ::getpid());
    auto loop = MainQueue::installLoop();
    // installLoop makes the calling thread the main thread of the new loop.
    EXPECT_TRUE(MainQueue::isMainThread());
}

TEST(MainQueueLoop, RunUntilGivesUpAtItsLimit) {
    auto loop = MainQueue::installLoop();
    // The condition never holds, so runUntil returns false after 20 ms.
    EXPECT_FALSE(MainQueue::runUntil([] { return false; }, 20ms));
}

TEST(MainQueueLoop, RunUntilNoticesAConditionChangedWithoutAPost) {
    auto loop = MainQueue::installLoop();
    // A condition changed on another thread without any post is still noticed.
    std::atomic<bool> flag{false};
    std::thread setter([&] { flag = true; });
    // The setter posts nothing, so runUntil has to recheck the condition without being woken by a
    // task.
    EXPECT_TRUE(MainQueue::runUntil([&] { return flag.load(); }, 30s));
    setter.join();
}

}  // namespace
