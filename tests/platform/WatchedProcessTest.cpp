/*
 * Runs /bin/sh scripts as WatchedProcess children and checks what reaches the main queue: the
 * error stream's bytes, the exit status, and their order, along with termination, destruction,
 * environment and a failed start. Each test installs the main-queue loop in SetUp, spins it with
 * `until` until the Events record reaches the wanted state, then drains it so late posts are still
 * seen before the checks. Whether a process has ended is checked with processEnds on its pid,
 * never by sleeping.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/MainQueue.h"
#include "platform/WatchedProcess.h"
#include "platform/TestEnv.h"

using namespace vantrel;
using vantrel::testing::processEnds;
using namespace std::chrono_literals;

namespace {

// What a watched child reported on the main queue.
struct Events {
    // Every delivered chunk is appended in arrival order; `chunks` counts the deliveries, so one
    // delivery can be told from several.
    std::string err;
    int chunks = 0;
    // Set only by the exit callback; empty means no exit has been reported.
    std::optional<int> status;
    // Becomes true if stream bytes arrive once the status is already set, which would break the
    // stream-before-exit order.
    bool errAfterExit = false;
};

// Both callbacks hold `events` by reference, so `events` must outlive the returned object.
std::unique_ptr<WatchedProcess> watched(const std::string& script, Events& events, WatchedOptions options = {}) {
    return std::make_unique<WatchedProcess>(
        std::vector<std::string>{"/bin/sh", "-c", script}, options,
        [&events](const std::string& bytes) {
            if (events.status) events.errAfterExit = true;
            events.err += bytes;
            ++events.chunks;
        },
        [&events](int status) { events.status = status; });
}

// A missing or unreadable file gives an empty string.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WatchedProcessTest : public ::testing::Test {
protected:
    // Installed anew for each test so that MainQueue::runUntil and drain have a loop to run.
    void SetUp() override { MainQueue::installLoop(); }
    // Returns false when `done` is still false after 20 s, so a hung child fails the assertion and
    // does not hang the test.
    bool until(const std::function<bool()>& done) { return MainQueue::runUntil(done, 20s); }
};

}  // namespace

TEST_F(WatchedProcessTest, PostsTheErrorStreamBeforeTheExit) {
    Events events;
    // The pause keeps the two writes apart in time; only their concatenation is checked, however
    // many chunks they arrive in.
    auto child = watched("printf one >&2; sleep 0.1; printf two >&2; exit 3", events);
    ASSERT_TRUE(until([&] { return events.status.has_value(); }));
    // Runs whatever is still queued after the exit, so a chunk posted later would set
    // errAfterExit.
    MainQueue::drain();
    EXPECT_EQ(events.err, "onetwo");
    EXPECT_FALSE(events.errAfterExit);
    ASSERT_TRUE(WIFEXITED(*events.status));
    EXPECT_EQ(WEXITSTATUS(*events.status), 3);
    EXPECT_FALSE(child->isRunning());
}

TEST_F(WatchedProcessTest, KeepsDrainingPastStopWatching) {
    // 1 MiB after the first line: far more than a pipe holds. The writer only gets to its exit
    // when the stream is drained although nobody listens any more.
    Events events;
    std::unique_ptr<WatchedProcess> child;
    child = std::make_unique<WatchedProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "printf 'Connection refused\\n' >&2; head -c 1048576 /dev/zero >&2; exit 4"},
        WatchedOptions{},
        [&](const std::string& bytes) {
            events.err += bytes;
            ++events.chunks;
            // Watching stops inside the first delivery, yet the script still has to reach `exit
            // 4`; that happens only if the stream keeps being read.
            child->stopWatching();
        },
        [&](int status) { events.status = status; });
    ASSERT_TRUE(until([&] { return events.status.has_value(); }));
    MainQueue::drain();
    // One delivery, and less than the 1 MiB written, show that the rest was read but not
    // delivered.
    EXPECT_EQ(events.chunks, 1);
    EXPECT_EQ(events.err.rfind("Connection refused\n", 0), 0u);
    EXPECT_LT(events.err.size(), 1048576u);
    EXPECT_EQ(WEXITSTATUS(*events.status), 4);
}

TEST_F(WatchedProcessTest, TheEndIsTheExitNotTheStreamsEnd) {
    // A grandchild keeps the error stream open long after its parent has exited.
    Events events;
    // The background sleep inherits stderr and keeps it open for 30 s, longer than the 20 s limit
    // of `until`, so the status can only come from the exit.
    auto child = watched("sleep 30 & printf bye >&2; exit 0", events);
    ASSERT_TRUE(until([&] { return events.status.has_value(); }));
    MainQueue::drain();
    EXPECT_EQ(events.err, "bye");
}

TEST_F(WatchedProcessTest, TerminateEndsTheWholeGroup) {
    vantrel::testing::ScratchFolder dir;
    const auto pidFile = dir.path() / "grandchild";
    Events events;
    // `$!` is the background sleep's pid; it is written before "ready", so the file is complete by
    // the time "ready" arrives.
    auto child = watched("sleep 30 & echo $! > '" + pidFile.string() + "'; printf ready >&2; wait", events);
    ASSERT_TRUE(until([&] { return events.err == "ready"; }));
    const pid_t grandchild = std::stoi(readFile(pidFile));
    child->terminate();
    ASSERT_TRUE(until([&] { return events.status.has_value(); }));
    // The shell was ended by a signal, not by an exit.
    EXPECT_TRUE(WIFSIGNALED(*events.status));
    // The grandchild ending too shows the signal reached the whole process group, not only the
    // shell.
    EXPECT_TRUE(processEnds(grandchild));
}

TEST_F(WatchedProcessTest, DestructionPostsNothingAndLeavesNoChild) {
    Events events;
    // The shell ignores SIGTERM, so the destructor's first signal is not enough to end it.
    auto child = watched("trap '' TERM; printf up >&2; sleep 60", events);
    ASSERT_TRUE(until([&] { return events.err == "up"; }));
    const pid_t pid = child->pid();
    child.reset();  // TERM is ignored: killed after the grace time
    EXPECT_TRUE(processEnds(pid));
    MainQueue::drain();
    // Even after draining, no exit status arrives: destruction posts nothing.
    EXPECT_EQ(events.status, std::nullopt);
    EXPECT_EQ(events.err, "up");
}

TEST_F(WatchedProcessTest, StandardInputEndsWhenTheObjectGoes) {
    vantrel::testing::ScratchFolder dir;
    const auto marker = dir.path() / "eof";
    Events events;
    // `cat` only returns at end of input, and TERM is ignored, so the marker is written only once
    // standard input has closed.
    auto child = watched("trap '' TERM; printf up >&2; cat > /dev/null; echo eof > '" + marker.string() + "'", events);
    ASSERT_TRUE(until([&] { return events.err == "up"; }));
    child.reset();
    // Reading the marker right after reset relies on the destructor having waited for the child.
    EXPECT_EQ(readFile(marker), "eof\n");
}

TEST_F(WatchedProcessTest, GivesTheEnvironmentAndFailsToStartWithTheReason) {
    Events events;
    // The child prints the variable's value to stderr, so "1" shows that the option reached its
    // environment.
    auto child = watched("printf %s \"$NODE_NO_WARNINGS\" >&2", events, {{{"NODE_NO_WARNINGS", "1"}}});
    ASSERT_TRUE(until([&] { return events.status.has_value(); }));
    MainQueue::drain();
    EXPECT_EQ(events.err, "1");

    try {
        // Null callbacks are enough here, since construction is expected to throw before anything
        // could be delivered.
        WatchedProcess missing({"/nonexistent/node", "x"}, {}, nullptr, nullptr);
        FAIL() << "started a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/node: No such file or directory");
    }
}

TEST_F(WatchedProcessTest, FollowsTheThreadThatStartedIt) {
    // The child is told to end (SIGTERM) when its spawning thread ends.
    Events events;
    std::unique_ptr<WatchedProcess> child;
    // The thread that creates the child ends straight away through join.
    std::thread([&] { child = watched("exec sleep 60", events); }).join();
    // Blocks until the child ends; the `until` below then waits for the status to be posted.
    child->waitUntilExit();
    ASSERT_TRUE(until([&] { return events.status.has_value(); }));
    ASSERT_TRUE(WIFSIGNALED(*events.status));
    // Without that signal, `exec sleep 60` would run for 60 s.
    EXPECT_EQ(WTERMSIG(*events.status), SIGTERM);
}
