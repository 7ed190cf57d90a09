// The serial queue: order (posted, delayed, equal delays), one thread that is not the caller's,
// tasks that post to their own queue, and shutdown from outside, from a task and by destroying
// the queue inside one of its tasks. Every wait is on a sentinel task or a promise.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// What the tasks ran, in order, with a sentinel to wait for.
struct Record {
    std::mutex mutex;
    std::vector<std::string> ran;
    std::set<std::thread::id> threads;
    std::function<void()> add(std::string name) {
        return [this, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            threads.insert(std::this_thread::get_id());
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return ran;
    }
};

// Waits until everything due before it has run.
void drain(SerialQueue& queue) {
    std::promise<void> done;
    ASSERT_TRUE(queue.post([&] { done.set_value(); }));
    done.get_future().wait();
}

// A task that holds the queue until released; `entered` is ready once it runs.
struct Gate {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::function<void()> task() {
        return [this] {
            entered.set_value();
            released.wait();
        };
    }
};

}  // namespace

TEST(SerialQueue, RunsTasksInDeadlineOrderThenPostingOrder) {
    Record record;
    SerialQueue queue;
    Gate gate;
    ASSERT_TRUE(queue.post(gate.task()));
    gate.entered.get_future().wait();
    // Everything below is queued while the gate holds the thread, so only the order rules decide:
    // each group is posted before the earlier-due ones, with deadlines far apart.
    queue.postAfter(300ms, record.add("late"));
    for (int i = 0; i < 50; ++i) queue.postAfter(100ms, record.add("same " + std::to_string(i)));
    queue.post(record.add("now 1"));
    queue.postAfter(0ms, record.add("now 2"));
    std::promise<void> done;
    queue.postAfter(300ms, [&] { done.set_value(); });
    gate.release.set_value();
    done.get_future().wait();

    std::vector<std::string> want = {"now 1", "now 2"};
    for (int i = 0; i < 50; ++i) want.push_back("same " + std::to_string(i));
    want.push_back("late");
    EXPECT_EQ(record.taken(), want);
}

TEST(SerialQueue, RunsEveryTaskOnOneThreadThatIsNotTheCallers) {
    Record record;
    SerialQueue queue;
    queue.post(record.add("now"));
    queue.postAfter(1ms, record.add("later"));
    std::promise<void> done;
    queue.postAfter(2ms, [&] { done.set_value(); });
    done.get_future().wait();
    ASSERT_EQ(record.taken().size(), 2u);
    ASSERT_EQ(record.threads.size(), 1u);
    EXPECT_NE(*record.threads.begin(), std::this_thread::get_id());
}

TEST(SerialQueue, ADelayedTaskNeverRunsBeforeItsDeadline) {
    SerialQueue queue;
    std::promise<std::chrono::steady_clock::time_point> ran;
    const auto asked = std::chrono::steady_clock::now();
    queue.postAfter(30ms, [&] { ran.set_value(std::chrono::steady_clock::now()); });
    EXPECT_GE(ran.get_future().get() - asked, 30ms);
}

TEST(SerialQueue, TasksPostToTheirOwnQueueWithoutWaiting) {
    Record record;
    SerialQueue queue;
    std::promise<void> done;
    // The first task posts only once "second" is in the queue, so the order below is the queue's.
    std::promise<void> secondPosted;
    auto secondIsPosted = secondPosted.get_future();
    queue.post([&] {
        record.add("first")();
        EXPECT_TRUE(queue.isCurrent());
        secondIsPosted.wait();
        queue.post([&] {
            record.add("posted by first")();
            queue.postAfter(1ms, [&] {
                record.add("delayed by the second")();
                done.set_value();
            });
        });
        record.add("first ends")();
    });
    queue.post(record.add("second"));
    secondPosted.set_value();
    done.get_future().wait();
    EXPECT_EQ(record.taken(),
              (std::vector<std::string>{"first", "first ends", "second", "posted by first", "delayed by the second"}));
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, ShutdownDropsWhatHasNotStartedAndWaitsForTheRunningTask) {
    Record record;
    auto queue = std::make_unique<SerialQueue>();
    Gate gate;
    std::atomic<bool> finished{false};
    queue->post([&] {
        gate.task()();
        finished = true;
    });
    gate.entered.get_future().wait();
    queue->post(record.add("queued behind"));
    queue->postAfter(1h, record.add("far off"));

    std::thread other([&] { queue->shutdown(); });
    // Once posting fails the other thread is inside shutdown; only then is the gate opened.
    while (queue->post(record.add("while waiting"))) std::this_thread::yield();
    gate.release.set_value();
    other.join();
    EXPECT_TRUE(finished);  // shutdown returned only after the running task did
    EXPECT_TRUE(record.taken().empty());
}

// The worker waits for a task that is not due yet; shutdown drops that task while it waits (the
// sanitizers see the wait read a dropped task's deadline, if it does).
TEST(SerialQueue, ShutdownWhileWaitingForADelayedTask) {
    for (int i = 0; i < 200; ++i) {
        SerialQueue queue;
        bool ran = false;
        ASSERT_TRUE(queue.postAfter(std::chrono::hours(1), [&] { ran = true; }));
        if (i % 2) std::this_thread::yield();
        queue.shutdown();
        EXPECT_FALSE(ran);
    }
}

TEST(SerialQueue, ASecondShutdownIsHarmlessAndPostsAfterShutdownAreRefused) {
    Record record;
    auto queue = std::make_unique<SerialQueue>();
    queue->shutdown();
    queue->shutdown();  // idempotent
    EXPECT_FALSE(queue->post(record.add("after")));
    EXPECT_FALSE(queue->postAfter(1ms, record.add("after, delayed")));
    queue.reset();
    EXPECT_TRUE(record.taken().empty());
}

TEST(SerialQueue, ShutdownFromItsOwnTaskDropsTheRestAndReturns) {
    Record record;
    SerialQueue queue;
    Gate gate;
    queue.post(gate.task());
    gate.entered.get_future().wait();
    std::promise<void> taskEnded;
    queue.post([&] {
        queue.shutdown();
        record.add("after shutdown, same task")();
        EXPECT_FALSE(queue.post(record.add("posted after shutdown")));
        taskEnded.set_value();
    });
    queue.post(record.add("queued behind"));
    gate.release.set_value();
    taskEnded.get_future().wait();
    queue.shutdown();  // joins the thread that the task let go
    EXPECT_EQ(record.taken(), std::vector<std::string>{"after shutdown, same task"});
}

TEST(SerialQueue, DestroyingTheQueueFromItsOwnTaskLetsTheTaskFinish) {
    auto queue = std::make_unique<SerialQueue>();
    std::promise<void> finished;
    bool ranLater = false;
    Gate gate;
    queue->post(gate.task());
    gate.entered.get_future().wait();
    queue->post([&] {
        queue.reset();
        finished.set_value();
    });
    queue->post([&] { ranLater = true; });
    gate.release.set_value();
    finished.get_future().wait();
    EXPECT_EQ(queue, nullptr);
    EXPECT_FALSE(ranLater);
}

TEST(SerialQueue, ATaskThatThrowsDoesNotStopTheQueue) {
    Record record;
    SerialQueue queue;
    queue.post([] { throw std::runtime_error("broken"); });
    queue.post(record.add("next"));
    drain(queue);
    EXPECT_EQ(record.taken(), std::vector<std::string>{"next"});
}

TEST(SerialQueue, ManyThreadsPostingKeepEachThreadsOrder) {
    SerialQueue queue;
    std::vector<std::vector<int>> seen(4);  // queue thread only
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) queue.post([&, t, i] { seen[t].push_back(i); });
        });
    for (auto& p : posters) p.join();
    drain(queue);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), 500u);
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}
