/*
 * Checks the rules that filter watched paths, the WatchTree that maps ids to folders, the Batch
 * that merges raw events per folder, and a FakeEventStream that hands events to a Listener through
 * a posted queue. Path rules are tested as plain functions over a table of cases. Batch tests take
 * one batch at a fixed `now` and check the order, flags, ids and names of the events. Stream tests
 * start a double, inject events, drain the queue and check what reached the listener, including
 * after a stop made from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/fsevents/FakeEventStream.h"
#include "platform/fsevents/TestQueue.h"
#include "platform/SerialQueue.h"
#include "platform/fsevents/WatchTree.h"

using namespace vantrel::fsevents;

// Exclusion is a plain text prefix, so "/ignore-old" falls under "/ignore". Pruning applies only
// below the root: any entry starting with ".git", or any hidden entry deeper than the first level.
TEST(FsEventsPathRules, ExclusionAndPruning) {
    const std::string R = "/p/site";
    const std::vector<std::string> excluded{R + "/converted-html", R + "/ignore"};
    struct Case {
        std::string path;
        bool excluded, pruned;
    };
    const Case cases[] = {
        {R, false, false},
        {R + "/css", false, false},
        {R + "/.compass", false, false},         // hidden at the first level stays
        {R + "/.compass/sub", false, false},
        {R + "/.compass/.cache", false, true},
        {R + "/css/.sass-cache", false, true},   // hidden below the first level
        {R + "/.github", false, true},           // "/.git" anywhere below the root
        {R + "/.gitignore-stuff", false, true},
        {R + "/docs/.git/objects", false, true},
        {R + "/ignore", true, false},
        {R + "/ignore-old", true, false},        // plain text prefix
        {R + "/converted-html/sub", true, false},
        {R + "/conv", false, false},
        {"/p/.hidden/site", false, false},        // above the root: not this rule's business
        {R + "/a b\"c\nd/.x", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isExcluded(c.path, excluded), c.excluded);
        EXPECT_EQ(isPruned(c.path, R), c.pruned);
    }
    // With an empty root nothing counts as below it, so nothing is pruned.
    EXPECT_FALSE(isPruned(R + "/css/.sass-cache", ""));
}

// A match must end at a slash or at the folder itself: "/templates-old" shares the text but is a
// sibling. The root "/" holds every absolute path.
TEST(FsEventsPathRules, AtOrBelowMeansTheFolderOrInsideIt) {
    const std::string R = "/p/site";
    EXPECT_TRUE(atOrBelow(R + "/templates/layouts", R + "/templates"));
    EXPECT_TRUE(atOrBelow(R + "/templates", R + "/templates"));
    EXPECT_FALSE(atOrBelow(R + "/templates-old", R + "/templates"));
    EXPECT_TRUE(atOrBelow("/x", "/"));
}

// Cutting the last part of a first-level path leaves "/", not an empty string. Trailing slashes
// are stripped in a run, but a lone "/" is kept.
TEST(FsEventsPathRules, PathsAreJoinedAndCutWithoutDoubleSlashes) {
    EXPECT_EQ(parentOf("/a"), "/");
    EXPECT_EQ(parentOf("/a/b"), "/a");
    EXPECT_EQ(joinPath("/", "a"), "/a");
    EXPECT_EQ(withoutTrailingSlash("/a/b//"), "/a/b");
    EXPECT_EQ(withoutTrailingSlash("/"), "/");
}

// Only ids at or below "/r/t" follow the rename. The id already at "/r/v" is dropped, so five
// entries become four. The moved subtree holds ids 2 and 3.
TEST(FsEventsWatchTree, RenameMovesTheWholeSubtreeOnly) {
    WatchTree tree;
    tree.add(1, "/r");
    tree.add(2, "/r/t");
    tree.add(3, "/r/t/layouts");
    tree.add(4, "/r/t-old");   // sorts between "/r/t" and "/r/t/": not part of the subtree
    tree.add(5, "/r/v");       // replaced by the move (rename onto an empty folder)
    tree.rename("/r/t", "/r/v");
    EXPECT_EQ(tree.pathOf(2), "/r/v");
    EXPECT_EQ(tree.pathOf(3), "/r/v/layouts");
    EXPECT_EQ(tree.pathOf(4), "/r/t-old");
    EXPECT_FALSE(tree.pathOf(5));
    EXPECT_FALSE(tree.watched("/r/t"));
    EXPECT_TRUE(tree.watched("/r/v/layouts"));
    EXPECT_EQ(tree.subtree("/r/v").size(), 2u);
    EXPECT_EQ(tree.size(), 4u);
}

namespace {

// Five events over three folders, taken at `now`.
struct TakenBatch {
    Batch batch;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::vector<Event> events;
    // "/r/css" and "/r" are each added twice, so three folders remain, in the order first seen.
    TakenBatch() {
        batch.add("/r/css", 0);
        batch.add("/r", 0);
        batch.add("/r/css", 0);
        batch.add("/r/t", kRootChanged);
        batch.add("/r", kMustScanSubDirs);
        events = batch.take(now);
    }
};

}  // namespace

// "/r" gets 0 | kMustScanSubDirs. Ids rise in delivery order, and each event carries the time
// passed to take.
TEST(FsEventsBatch, OneEventPerFolderInFirstSeenOrderWithFlagsOred) {
    TakenBatch taken;
    const auto& events = taken.events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].path, "/r/css");
    EXPECT_EQ(events[0].flags, 0u);
    EXPECT_EQ(events[1].path, "/r");
    EXPECT_EQ(events[1].flags, kMustScanSubDirs);
    EXPECT_EQ(events[2].flags, kRootChanged);
    EXPECT_LT(events[0].id, events[1].id);
    EXPECT_LT(events[1].id, events[2].id);
    EXPECT_EQ(events[2].time, taken.now);
}

// The id counter survives a take, so ids never repeat across batches.
TEST(FsEventsBatch, ATakeEmptiesTheBatchAndLaterIdsKeepRising) {
    TakenBatch taken;
    ASSERT_EQ(taken.events.size(), 3u);
    EXPECT_TRUE(taken.batch.empty());
    taken.batch.add("/r", 0);
    EXPECT_GT(taken.batch.take(taken.now).front().id, taken.events[2].id);  // ids keep rising
}

// A folder's names are known only while every change to it came with a name and the count stays
// within kMaxNames. Once lost, names stay unknown, as the late name on "/r/plain" shows. Five
// folders come out, and only "/r/css" keeps its names.
TEST(FsEventsBatch, NamesTheChangedEntriesWhileEveryChangeHasAName) {
    Batch batch;
    batch.add("/r/css", 0, "a.css");
    batch.add("/r/css", 0, ".a.css.Xy12Ab");
    batch.add("/r/css", 0, "a.css");  // each name once
    batch.add("/r", 0, "index.html");
    batch.add("/r", 0);  // a change without a name: anything may have changed
    batch.add("/r/js", 0, "x.js");
    batch.add("/r/js", kRootChanged);
    batch.add("/r/many", 0, "first");
    // "first" plus kMaxNames more gives kMaxNames + 1 distinct names, one past the cap.
    for (std::size_t i = 0; i < kMaxNames; ++i) batch.add("/r/many", 0, "f" + std::to_string(i));
    batch.add("/r/plain", 0);
    batch.add("/r/plain", 0, "late.txt");  // stays unknown
    const auto events = batch.take(std::chrono::system_clock::now());
    ASSERT_EQ(events.size(), 5u);
    EXPECT_TRUE(events[0].namesKnown);
    EXPECT_EQ(events[0].names, (std::vector<std::string>{"a.css", ".a.css.Xy12Ab"}));
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_FALSE(events[i].namesKnown) << events[i].path;
        EXPECT_TRUE(events[i].names.empty()) << events[i].path;
    }
}

namespace {
// Records each delivery and each watch-limit count in call order, which here is the order runAll
// runs them.
struct Collect : Listener {
    std::vector<Event> events;
    std::vector<std::size_t> limits;
    void pathWatcher(EventStream&, const Event& e) override { events.push_back(e); }
    void watchLimitReached(EventStream&, std::size_t n) override { limits.push_back(n); }
};
}  // namespace

// The double, started with an excluded folder, its deliveries collected.
class FsEventsStartedDouble : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory appends every stream it makes to `made`. Deliveries go to `queue` and reach
        // the listener only when the test runs it.
        stream = FakeEventStream::factory(made)(StreamSetup{{"/r"}, {"/r/ignore"}, "/r", &listener, queue.poster(), {}, {}});
        stream->start();
        ASSERT_EQ(made.size(), 1u);
    }
    TestQueue queue;
    Collect listener;
    std::vector<FakeEventStream*> made;
    std::unique_ptr<EventStream> stream;
};

TEST_F(FsEventsStartedDouble, DeliversLikeTheStream) {
    EXPECT_TRUE(made[0]->started());
    // "/r/ignore-old" is dropped by the text-prefix exclusion and the second "/r/css" merges into
    // the first, leaving two events.
    made[0]->inject({{"/r/css", 0}, {"/r/ignore-old", 0}, {"/r/css", 0}, {"/r/t", kRootChanged}});
    queue.runAll();
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].path, "/r/css");
    EXPECT_EQ(listener.events[1].flags, kRootChanged);
}

TEST_F(FsEventsStartedDouble, TellsEveryCountOfTheWatchLimit) {
    // Each count is delivered on its own, not merged into the latest.
    made[0]->injectWatchLimit(3);
    made[0]->injectWatchLimit(4);  // more folders left out since
    queue.runAll();
    EXPECT_EQ(listener.limits, (std::vector<std::size_t>{3, 4}));
}

TEST_F(FsEventsStartedDouble, DeliversNothingAfterStop) {
    made[0]->inject({{"/r/css", 0}});
    queue.runAll();
    ASSERT_EQ(listener.events.size(), 1u);
    made[0]->inject({{"/r/js", 0}});
    // The "/r/js" delivery is still waiting in the queue when stop is called, so running it
    // afterwards reaches no listener.
    stream->stop();
    queue.runAll();
    EXPECT_EQ(listener.events.size(), 1u);
}

// The project watcher takes its events on a thread of its own and stops the stream from the main
// thread: a stop there waits for a listener call in progress, and nothing is delivered after it.
TEST(FsEventsDouble, AStopOnAnotherThreadWaitsForTheListenerCallInProgress) {
    vantrel::SerialQueue listenerThread;
    struct Blocking : Listener {
        std::promise<void> entered, release;
        std::atomic<bool> returned{false};
        std::atomic<int> calls{0};
        void pathWatcher(EventStream&, const Event&) override {
            // Only the first call blocks until released. Later calls just count.
            if (calls++ == 0) {
                entered.set_value();
                release.get_future().wait();
                returned = true;
            }
        }
        void watchLimitReached(EventStream&, std::size_t) override {}
    } listener;
    std::vector<FakeEventStream*> made;
    auto stream = FakeEventStream::factory(made)(StreamSetup{
        {"/r"}, {}, "/r", &listener, [&](Task task) { listenerThread.post(std::move(task)); }, {}, {}});
    stream->start();
    made[0]->inject({{"/r/a", 0}, {"/r/b", 0}});
    listener.entered.get_future().wait();
    // Injected while the first call is still blocked, so it may reach the listener thread before
    // or after the stop.
    made[0]->inject({{"/r/c", 0}});

    std::promise<bool> returnedBeforeStop;
    std::promise<int> callsAtStop;
    // Stop runs while the listener is blocked. The values recorded right after it show whether
    // stop waited for that call and how many calls had begun.
    std::thread stopper([&] {
        stream->stop();
        returnedBeforeStop.set_value(listener.returned);
        callsAtStop.set_value(listener.calls);
    });
    // Releasing the blocked call is what lets the stop on the other thread return.
    listener.release.set_value();
    EXPECT_TRUE(returnedBeforeStop.get_future().get());
    stopper.join();
    // Whatever was not taken in before the stop began is a no-op now.
    std::promise<void> drained;
    // The serial queue runs tasks in order, so once this marker runs, every earlier delivery has
    // run. The call count must not have grown since the stop.
    listenerThread.post([&] { drained.set_value(); });
    drained.get_future().wait();
    const int atStop = callsAtStop.get_future().get();
    EXPECT_EQ(listener.calls, atStop);
}
