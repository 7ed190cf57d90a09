/*
 * Tests NotificationCenter over a plain MainQueue loop that is installed fresh for each test.
 * Observers are registered by name, optionally filtered by sender, and stay registered only while
 * the Observation returned by addObserver is held. post delivers at once on the main thread, and
 * from a worker it returns only after the main thread has delivered. postQueued leaves delivery to
 * the next drain of the queue. The tests also cover observers that change the list during a
 * delivery, and centers destroyed before their observations or queued posts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::installLoop(); }
    void TearDown() override { MainQueue::installLoop(); }
    // Each test gets a center of its own; defaultCenter is tested separately at the end.
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, PostFromAWorkerIsDeliveredOnTheMainThreadBeforeItReturns) {
    const pid_t mainThread = ::gettid();
    std::atomic<bool> delivered{false}, sawDeliveryBeforeReturn{false}, workerDone{false};
    pid_t deliveredOn = 0;
    ordered_json info;
    auto observation = center.addObserver("statusbar", [&](const Notification& note) {
        deliveredOn = ::gettid();
        info = note.userInfo;
        delivered = true;
    });

    std::thread worker([&] {
        // The worker's post blocks until the main thread, pumped by runUntil below, has run the
        // observer, so delivered is already true when post returns.
        EXPECT_TRUE(center.post("statusbar", {{"status", "500"}, {"percentage", "40%"}}));
        sawDeliveryBeforeReturn = delivered.load();
        workerDone = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return workerDone.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(sawDeliveryBeforeReturn);
    EXPECT_EQ(deliveredOn, mainThread);
    EXPECT_EQ(info, (ordered_json{{"status", "500"}, {"percentage", "40%"}}));
}

// Observers of "errors" and "todos" that note the names they are handed.
class NotificationCenterOrder : public NotificationCenterTest {
protected:
    void SetUp() override {
        NotificationCenterTest::SetUp();
        a = center.addObserver("errors", [this](const Notification& n) { got.push_back(n.name); });
        b = center.addObserver("todos", [this](const Notification& n) { got.push_back(n.name); });
    }
    std::vector<std::string> got;
    // Held as members so both observers stay registered for the whole test, since dropping an
    // Observation removes its observer.
    Observation a, b;
};

TEST_F(NotificationCenterOrder, PostOnTheMainThreadIsSynchronous) {
    center.post("errors", {{"errors", "3"}});
    EXPECT_EQ(got, std::vector<std::string>{"errors"});
}

TEST_F(NotificationCenterOrder, QueuedPostWaitsForTheLoop) {
    center.post("errors", {{"errors", "3"}});
    center.postQueued("todos");
    center.post("unobserved");
    EXPECT_EQ(got.size(), 1u);
    MainQueue::drain();
    EXPECT_EQ(got, (std::vector<std::string>{"errors", "todos"}));
}

TEST_F(NotificationCenterOrder, AQueuedPostFromAWorkerNeverWaits) {
    // A queued post from a worker never waits, even while the loop is not running.
    std::thread([&] { center.postQueued("errors"); }).join();
    EXPECT_EQ(got.size(), 0u);
    MainQueue::drain();
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(NotificationCenterTest, SenderFilterAndSenderlessObservers) {
    int engineA = 0, engineB = 0;
    std::vector<std::string> filtered, all;
    auto onlyA = center.addObserver(
        "VantrelNodeDidTerminateNotification",
        [&](const Notification& n) { filtered.push_back(n.sender == &engineA ? "A" : "?"); },
        &engineA);
    auto any = center.addObserver("VantrelNodeDidTerminateNotification", [&](const Notification& n) {
        all.push_back(n.sender == &engineA ? "A" : n.sender == &engineB ? "B" : "none");
    });
    center.post("VantrelNodeDidTerminateNotification", nullptr, &engineA);
    center.post("VantrelNodeDidTerminateNotification", nullptr, &engineB);
    // A post without a sender matches neither engine, so the senderless observer records "none"
    // and the filtered one is not called.
    center.post("VantrelNodeDidTerminateNotification");
    EXPECT_EQ(filtered, std::vector<std::string>{"A"});
    EXPECT_EQ(all, (std::vector<std::string>{"A", "B", "none"}));
}

// Observers that remove themselves or each other, or add new ones, while a delivery runs.
TEST_F(NotificationCenterTest, RemovalAndAdditionDuringDelivery) {
    std::vector<std::string> calls;
    std::optional<Observation> first, second, third, added;
    auto state = std::make_shared<std::string>("captured");

    first.emplace(center.addObserver("projectname", [&](const Notification&) {
        calls.push_back("first");
        // second is removed before its turn in this same delivery, so it is never called.
        second->reset();  // removes a later observer of the same delivery
        // Added during the delivery, this observer is not called for the current post, only for
        // later ones.
        added.emplace(center.addObserver("projectname", [&](const Notification&) {
            calls.push_back("added");
        }));
    }));
    second.emplace(center.addObserver("projectname",
                                      [&](const Notification&) { calls.push_back("second"); }));
    third.emplace(center.addObserver("projectname", [&, state](const Notification&) {
        third.reset();  // removes itself: its captures must outlive this call
        calls.push_back("third:" + *state);
    }));
    // Drops the test's own reference, so the string now lives only in the copy captured by third.
    state.reset();

    center.post("projectname", {{"projectname", "Site"}});
    // third removed itself and then read *state, so its captured copy was still alive until its
    // call returned.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third:captured"}));
    EXPECT_EQ(center.observerCount("projectname"), 2u);  // first and added

    calls.clear();
    first.reset();
    center.post("projectname");
    // After first is removed, only the observer added during the first delivery remains.
    EXPECT_EQ(calls, std::vector<std::string>{"added"});
}

TEST_F(NotificationCenterTest, ObservationsAndQueuedPostsOutliveTheirCenter) {
    int calls = 0;
    Observation kept;
    {
        NotificationCenter local;
        kept = local.addObserver("startedDownload", [&](const Notification&) { ++calls; });
        EXPECT_TRUE(kept.active());
        local.postQueued("startedDownload");
    }
    // Destroying the center makes its observations inactive, and resetting one afterwards is still
    // allowed.
    EXPECT_FALSE(kept.active());
    MainQueue::drain();  // the queued delivery finds its center gone
    EXPECT_EQ(calls, 0);
    kept.reset();
}

TEST(NotificationCenterDefault, IsOneSharedInstance) {
    MainQueue::installLoop();
    auto& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    bool got = false;
    auto observation = center.addObserver("startedDownload", [&](const Notification& note) {
        // A post without userInfo hands the observer a null JSON value.
        got = note.userInfo.is_null();
    });
    center.post("startedDownload");
    EXPECT_TRUE(got);
}

}  // namespace
