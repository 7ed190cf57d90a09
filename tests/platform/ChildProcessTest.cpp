#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/TestEnv.h"

using namespace vantrel;
using vantrel::testing::processEnds;
using namespace std::chrono_literals;

namespace {
ChildResult sh(const std::string& script, const ChildOptions& options = {}) {
    return ChildProcess::run({"/bin/sh", "-c", script}, options);
}
}  // namespace

TEST(ChildProcess, DrainsBothStreamsWhole) {
    // 1 MiB on stderr first: far more than a pipe holds, so a reader that waits on stdout stalls.
    auto r = sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; echo done");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.err, std::string(1048576, 'e'));
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.signal, 0);
}

TEST(ChildProcess, ReportsTheExitStatus) {
    auto exited = sh("printf x; exit 3");
    EXPECT_EQ(exited.out, "x");
    EXPECT_EQ(exited.exitStatus, 3);
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
    auto killed = sh("kill -9 $$");
    EXPECT_FALSE(killed.exitedNormally());
    EXPECT_EQ(killed.signal, 9);
}

TEST(ChildProcess, ProgramThatCannotStartIsAnErrorValue) {
    auto missing = ChildProcess::run({"/nonexistent/tool", "x"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, "/nonexistent/tool: No such file or directory");
    char script[] = "/tmp/vantrel-child-XXXXXX";
    int fd = ::mkstemp(script);  // mode 0600: not executable
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "#!/bin/sh\n", 10), 10);
    ::close(fd);
    auto notExecutable = ChildProcess::run({script});
    ::unlink(script);
    EXPECT_EQ(notExecutable.error, std::string(script) + ": Permission denied");
    auto unknownOnPath = ChildProcess::run({"vantrel-no-such-program"});
    EXPECT_EQ(unknownOnPath.error, "vantrel-no-such-program: No such file or directory");
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
    auto r = ChildProcess::run({"/usr/bin/printf", "[%s]\\n", "my project/a b", "$HOME", "'\"; rm -rf x", ""});
    EXPECT_EQ(r.out, "[my project/a b]\n[$HOME]\n['\"; rm -rf x]\n[]\n");
}

TEST(ChildProcess, StandardInputIsDevNullByDefault) {
    EXPECT_EQ(ChildProcess::run({"/bin/cat"}).out, "");  // never waits on a terminal
}

namespace {
ChildOptions fedMoreThanAPipeHolds() {
    ChildOptions fed;
    fed.input = std::string(3 * 1024 * 1024, 'i') + "end";  // larger than a pipe, fed while draining
    return fed;
}
}  // namespace

TEST(ChildProcess, GivenInputArrivesWholeThoughLargerThanAPipe) {
    const ChildOptions fed = fedMoreThanAPipeHolds();
    auto r = ChildProcess::run({"/bin/cat"}, fed);
    EXPECT_EQ(r.out.size(), fed.input->size());
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "end");
}

TEST(ChildProcess, AReaderThatStopsEarlyEndsOnlyTheWriting) {
    // A reader that stops early ends only the writing; its output still arrives.
    const ChildOptions fed = fedMoreThanAPipeHolds();
    auto early = sh("head -c 4; echo; echo bye >&2", fed);
    EXPECT_EQ(early.out, "iiii\n");
    EXPECT_EQ(early.err, "bye\n");
}

TEST(ChildProcess, TheWorkingFolderAndEnvironmentChangesReachTheChild) {
    ::setenv("VANTREL_CHILD_INHERITED", "yes", 1);
    ::setenv("VANTREL_CHILD_REMOVED", "no", 1);
    ChildOptions options;
    options.workingDirectory = "/usr";
    options.addEnvironment = {{"VANTREL_CHILD_ADDED", "a b"}};
    options.removeEnvironment = {"VANTREL_CHILD_REMOVED"};
    auto r = sh("pwd; echo \"$VANTREL_CHILD_INHERITED|$VANTREL_CHILD_ADDED|${VANTREL_CHILD_REMOVED-unset}\"",
                options);
    EXPECT_EQ(r.out, "/usr\nyes|a b|unset\n");
}

TEST(ChildProcess, AGivenEnvironmentReplacesTheInheritedOne) {
    ChildOptions given;
    given.inheritEnvironment = false;
    given.environment = {{"ONLY", "this"}};
    EXPECT_EQ(ChildProcess::run({"/usr/bin/env"}, given).out, "ONLY=this\n");
}

TEST(ChildProcess, AMissingWorkingFolderIsAnErrorValue) {
    ChildOptions badFolder;
    badFolder.workingDirectory = "/nonexistent/folder";
    auto bad = sh("true", badFolder);
    EXPECT_FALSE(bad.started);
    EXPECT_EQ(bad.error, "/nonexistent/folder: No such file or directory");
}

TEST(ChildProcess, OnlyTheStandardDescriptorsReachTheChild) {
    int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(::dup2(leaked, 57), 57);
    // The shell lists its own descriptors while it waits for ls: no pipeline, whose ends the shell
    // would hold for a moment, and "; true" keeps the shell from becoming ls itself.
    auto r = ChildProcess::run({"/bin/sh", "-c", "ls /proc/$$/fd; true"});
    ::close(57);
    ::close(leaked);
    EXPECT_EQ(r.out, "0\n1\n2\n");
}

TEST(ChildProcess, TimeoutKillsTheWholeGroupAndReapsIt) {
    ChildOptions options;
    options.timeout = 300ms;
    // The grandchild would outlive its parent if only the parent were killed.
    auto r = sh("sleep 60 & echo $!; wait", options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, 9);
    ASSERT_FALSE(r.out.empty());
    pid_t grandchild = std::stoi(r.out);
    EXPECT_TRUE(processEnds(grandchild));
    EXPECT_EQ(ChildProcess::running(), 0u);
}

TEST(ChildProcess, AMemoryLimitEndsAChildThatGrowsPastItAndSparesOneBelowIt) {
    // Perl strings are written as they grow, so resident memory follows them.
    struct Case {
        const char* what;
        const char* script;
        bool ended;
    } cases[] = {
        {"a string that doubles for ever", "my $s = 'x' x 1048576; $s .= $s while 1;", true},
        {"a string of a few MB, then an exit", "my $s = 'x' x 4194304; print length $s;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildOptions options;
        options.memoryLimit = size_t{64} << 20;
        options.timeout = 60s;  // a guard only: the limit ends the first in a fraction of that
        auto r = ChildProcess::run({"perl", "-e", c.script}, options);
        EXPECT_EQ(r.memoryExceeded, c.ended);
        EXPECT_FALSE(r.timedOut);
        if (c.ended) {
            EXPECT_EQ(r.signal, 9);
        } else {
            EXPECT_EQ(r.out, "4194304");
        }
    }
    EXPECT_EQ(ChildProcess::running(), 0u);
}

TEST(ChildProcess, KillAllEndsRunningChildren) {
    ChildResult result;
    std::thread runner([&] { result = ChildProcess::run({"/bin/sleep", "60"}); });
    while (ChildProcess::running() == 0) std::this_thread::yield();
    ChildProcess::killAll();
    runner.join();
    EXPECT_EQ(result.signal, 9);
    EXPECT_EQ(ChildProcess::running(), 0u);
}

TEST(ChildProcess, TheChildGetsSigpipeBackAtDefault) {
    // This process ignores SIGPIPE; a child that inherited that would outlive a closed pipe.
    auto r = sh("kill -PIPE $$; echo still running");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.signal, SIGPIPE);
}

TEST(ChildProcess, PathSearchTakesTheFirstRunnableAndPrefersPermissionDenied) {
    char pattern[] = "/tmp/vantrel-path-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string folder = pattern;
    auto write = [](const std::string& path, const char* text, mode_t mode) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
        ::close(fd);
    };
    ::mkdir((folder + "/locked").c_str(), 0700);
    ::mkdir((folder + "/runnable").c_str(), 0700);
    write(folder + "/locked/vantrel-tool", "#!/bin/sh\necho locked\n", 0600);
    write(folder + "/runnable/vantrel-tool", "#!/bin/sh\necho runnable\n", 0700);
    write(folder + "/locked/vantrel-locked-only", "#!/bin/sh\necho locked\n", 0600);

    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (folder + "/missing:" + folder + "/locked:" + folder + "/runnable:/usr/bin:/bin").c_str(), 1);
    const struct Case {
        const char* program;
        const char* out;
        const char* error;
    } cases[] = {
        {"vantrel-tool", "runnable\n", ""},                                 // past a folder without it and a locked one
        {"vantrel-locked-only", "", "vantrel-locked-only: Permission denied"},  // found, but not runnable
        {"vantrel-nowhere", "", "vantrel-nowhere: No such file or directory"},
        {"true", "", ""},                                                   // the system's folders
    };
    for (const auto& c : cases) {
        auto r = ChildProcess::run({c.program});
        EXPECT_EQ(r.out, c.out) << c.program;
        EXPECT_EQ(r.error, c.error) << c.program;
        EXPECT_EQ(r.started, std::string(c.error).empty()) << c.program;
    }
    ::setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(folder);
}

// The children of a program that is killed with SIGKILL end with it. The program here is a
// death-test child: it starts `sleep`, notes its process id, and kills itself.
TEST(ChildProcessDeathTest, ChildrenDieWithAProgramKilledBySigkill) {
    char pattern[] = "/tmp/vantrel-orphan-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string pidFile = std::string(pattern) + "/pid";
    EXPECT_EXIT(
        {
            std::thread runner([&] {
                ChildProcess::run({"/bin/sh", "-c", "echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 60", "sh",
                                   pidFile});
            });
            while (::access(pidFile.c_str(), F_OK) != 0) std::this_thread::yield();
            ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    std::ifstream in(pidFile);
    pid_t sleeper = 0;
    in >> sleeper;
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(processEnds(sleeper));
    std::filesystem::remove_all(pattern);
}

// At quit, running children are killed and nothing new starts. Quitting is for the rest of the
// process's life, so it happens in a death-test child.
TEST(ChildProcessDeathTest, QuitKillsRunningChildrenAndStartsNoMore) {
    EXPECT_EXIT(
        {
            ChildResult running;
            std::thread runner([&] { running = ChildProcess::run({"/bin/sleep", "60"}); });
            while (ChildProcess::running() == 0) std::this_thread::yield();
            ChildProcess::quit();
            runner.join();
            auto later = ChildProcess::run({"/bin/echo", "x"});
            std::fprintf(stderr, "signal %d; later started %d: %s; running %zu\n", running.signal,
                         later.started ? 1 : 0, later.error.c_str(), ChildProcess::running());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "signal 9; later started 0: /bin/echo: Operation canceled; running 0");
}
