#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/ChildProcess.h"
#include "core/Json.h"
#include "tools/ToolRun.h"
#include "EngineTestSupport.h"

using namespace vantrel;

namespace {
ToolRun sh(const std::string& script) { return runTool("sh", {"-c", script}, "sh"); }
}  // namespace

TEST(ToolFrame, ErrorStreamRuleOverShellChildren) {
    struct Case {
        const char* script;
        std::string exception;
        std::string output;
    } cases[] = {
        // 1 MiB on stderr before anything on stdout: both arrive whole, stderr wins.
        {"head -c 1048576 /dev/zero | tr '\\0' e >&2; echo ok", std::string(1048576, 'e'), ""},
        // A non-zero exit with an empty stderr is a success.
        {"printf x; exit 3", "", "x"},
        // stdout that is not UTF-8 counts as empty.
        {"printf '\\377'", "", ""},
        // Death by a signal is a failure.
        {"kill -9 $$", "sh was terminated by signal 9", ""},
        // Non-UTF-8 stderr is kept, with replacement characters.
        {"printf 'caf\\351' >&2", "caf\xEF\xBF\xBD", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CompileResult r = errorStreamRule(sh(c.script));
        EXPECT_EQ(r.exception, c.exception);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(ToolFrame, OutputThatIsNotUtf8IsFlagged) {
    EXPECT_TRUE(sh("printf '\\377'").outputNotUtf8);
}

TEST(ToolFrame, ProcessEndWording) {
    using Status = ProcessResult::Status;
    using std::chrono::milliseconds;
    struct Case {
        ProcessResult result;
        std::optional<milliseconds> limit;
        std::string text;
        std::optional<size_t> memory = std::nullopt;
    } cases[] = {
        {{Status::Exited, 0, 0, false}, std::nullopt, ""},
        {{Status::Exited, 3, 0, false}, milliseconds(30000), ""},  // the exit code is the tool's business
        {{Status::Signalled, 0, 9, false}, std::nullopt, "r.rb was terminated by signal 9"},
        {{Status::Signalled, 0, 15, false}, milliseconds(30000), "r.rb was terminated by signal 15"},
        {{Status::Signalled, 0, 9, true}, milliseconds(30000), "r.rb did not finish within 30 seconds and was stopped"},
        {{Status::Signalled, 0, 9, true}, milliseconds(1000), "r.rb did not finish within 1 second and was stopped"},
        {{Status::Signalled, 0, 9, true}, milliseconds(250), "r.rb did not finish within 250 milliseconds and was stopped"},
        // A time-out stays a time-out even where the limit is not known.
        {{Status::Signalled, 0, 9, true}, std::nullopt, "r.rb did not finish in time and was stopped"},
        {{Status::Signalled, 0, 9, true}, milliseconds(180000), "r.rb did not finish within 3 minutes and was stopped"},
        {{Status::Signalled, 0, 9, true}, milliseconds(60000), "r.rb did not finish within 1 minute and was stopped"},
        {{Status::Signalled, 0, 9, true}, milliseconds(90000), "r.rb did not finish within 90 seconds and was stopped"},
        // Past the memory limit, in whole gigabytes where it is one, else in megabytes.
        {{Status::Signalled, 0, 9, false, true}, milliseconds(180000),
         "r.rb went past its memory limit of 2 GB and was stopped", size_t{2048} << 20},
        {{Status::Signalled, 0, 9, false, true}, std::nullopt,
         "r.rb went past its memory limit of 400 MB and was stopped", size_t{400} << 20},
        {{Status::Signalled, 0, 6, false, true}, std::nullopt, "r.rb went past its memory limit and was stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(processEndText(c.result, "r.rb", c.limit, c.memory), c.text);
    }
}

TEST(ToolFrame, AChildThatOutlivesItsLimitIsReportedAsATimeOut) {
    ToolRunOptions options;
    options.timeout = std::chrono::milliseconds(300);
    // It says something first, then would run far past the limit (a child of its own included).
    ToolRun run = runTool("sh", {"-c", "echo started >&2; sleep 30 & wait"}, "slow.rb", options);
    EXPECT_TRUE(run.launched());
    EXPECT_TRUE(run.process.timedOut);
    EXPECT_EQ(run.process.status, ProcessResult::Status::Signalled);
    const std::string expected = "started\nslow.rb did not finish within 300 milliseconds and was stopped";
    EXPECT_EQ(run.failure(), expected);
    EXPECT_EQ(errorStreamRule(run).exception, expected);
    EXPECT_EQ(emptyOutputRule(run).exception, expected);
    EXPECT_EQ(markerRule(run, "marker").exception, expected);
}

TEST(ToolFrame, TheEnvironmentMayLowerTheLimitsButNeverRaiseThem) {
    using std::chrono::milliseconds;
    const milliseconds time = toolLimits::kTime;
    const size_t memory = toolLimits::kMemoryMegabytes << 20;
    struct Case {
        const char* value;
        milliseconds time;
        size_t memory;
    } cases[] = {
        {nullptr, time, memory},
        {"5000", milliseconds(5000), size_t{5000} << 20},
        {"400", milliseconds(400), size_t{400} << 20},
        {"0", time, memory},
        {"-5", time, memory},
        {"12abc", time, memory},
        {"", time, memory},
        {"99999999999999999999999", time, memory},  // past every figure: the real limit
        {"180000", time, memory},                    // equal to the real time: the real limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const auto value = c.value ? std::optional<std::string>(c.value) : std::nullopt;
        vantrel::testing::ScopedEnvironment env{{"VANTREL_TOOL_TIME_LIMIT_MS", value}, {"VANTREL_TOOL_MEMORY_LIMIT_MB", value}};
        EXPECT_EQ(toolLimits::time(), c.time);
        EXPECT_EQ(toolLimits::memoryBytes(), std::min(c.memory, memory));
    }
}

TEST(ToolFrame, ARunHasTheToolLimitsUnlessItSetsAShorterTimeOrIsATransfer) {
    {
        vantrel::testing::ScopedEnvironment env{{"VANTREL_TOOL_TIME_LIMIT_MS", "300"},
                                                {"VANTREL_TOOL_MEMORY_LIMIT_MB", "64"}};
        ToolRun plain = runTool("sh", {"-c", "sleep 30 & wait"}, "slow.rb");
        EXPECT_TRUE(plain.process.timedOut);
        EXPECT_EQ(plain.failure(), "slow.rb did not finish within 300 milliseconds and was stopped");
        EXPECT_EQ(plain.memoryLimit, size_t{64} << 20);

        ToolRunOptions transfer;
        transfer.transfer = true;
        ToolRun upload = runTool("sh", {"-c", "sleep 1; echo done"}, "upload.js", transfer);
        EXPECT_FALSE(upload.process.timedOut);
        EXPECT_EQ(upload.output, "done\n");
        EXPECT_EQ(upload.timeLimit, std::nullopt);
    }
    vantrel::testing::ScopedEnvironment env{{"VANTREL_TOOL_MEMORY_LIMIT_MB", "64"}};

    // A Node tool ends at the memory limit (its heap limit or its resident memory, whichever
    // comes first), with the limit's wording.
    std::string node = "node", script;
    ToolRunOptions options = useNodeTool(node, script, "vantrel-base64.js");
    ToolRun grows = runTool(node, {"-e", "const a = []; for (;;) a.push(new Array(100000).fill(a.length));"},
                            "grow.js", options);
    EXPECT_TRUE(grows.process.memoryExceeded) << grows.error;
    EXPECT_EQ(grows.failure(), "grow.js went past its memory limit of 64 MB and was stopped");

    // Stopped at its resident memory while Node was still writing its collector's report: the
    // part written goes, and what the tool said before it stays.
    ToolRun stopped = runTool(node, {"-e", "process.stderr.write('tool said this\\n\\n<--- Last few GCs --->\\n\\n"
                                           "[9:0x1] 124 ms: Mark-Compact 62.1 (95.5) -> 62.1 (95.0) MB\\n');"
                                           "const k = []; for (;;) k.push(Buffer.alloc(1 << 20, 1));"},
                              "grow.js", options);
    EXPECT_TRUE(stopped.process.memoryExceeded) << stopped.error;
    EXPECT_EQ(stopped.failure(), "tool said this\ngrow.js went past its memory limit of 64 MB and was stopped");
}

TEST(ToolFrame, WithinItsLimitAChildsExitIsPlain) {
    ToolRunOptions options;
    options.timeout = std::chrono::milliseconds(300);
    // Within its limit, the frame records a plain exit with its code.
    ToolRun quick = runTool("sh", {"-c", "exit 3"}, "quick.rb", options);
    EXPECT_EQ(quick.process.status, ProcessResult::Status::Exited);
    EXPECT_EQ(quick.process.exitCode, 3);
    EXPECT_FALSE(quick.process.timedOut);
    EXPECT_EQ(quick.failure(), "");
}

TEST(ToolFrame, LaunchFailureIsTheException) {
    ToolRun run = runTool("/nonexistent/ruby", {"x"}, "x.rb");
    EXPECT_FALSE(run.launched());
    EXPECT_EQ(errorStreamRule(run).exception, "/nonexistent/ruby: No such file or directory");
    EXPECT_EQ(emptyOutputRule(run).exception, "/nonexistent/ruby: No such file or directory");
}

TEST(ToolFrame, EmptyOutputRule) {
    EXPECT_EQ(emptyOutputRule(sh("true")).exception, "");
    EXPECT_FALSE(emptyOutputRule(sh("true")).output.size());
    EXPECT_EQ(emptyOutputRule(sh("echo warn >&2; printf out")).exception, "warn\n");
    EXPECT_EQ(emptyOutputRule(sh("printf out")).output, "out");
    // With line breaks removed, a stderr of only line feeds does not count.
    EXPECT_EQ(emptyOutputRule(sh("echo >&2; printf out"), true).output, "out");
}

TEST(ToolFrame, MarkerRule) {
    auto marked = markerRule(sh("printf 'vantrel_sass_errorbad line'"), "vantrel_sass_error");
    EXPECT_EQ(marked.exception, "bad line");
    EXPECT_EQ(markerRule(sh("printf css"), "vantrel_sass_error").output, "css");
}

TEST(ToolFrame, ToolsReadNothingOrTheGivenInput) {
    // stdin is /dev/null: cat ends at once instead of waiting on a terminal.
    EXPECT_EQ(errorStreamRule(runTool("/bin/cat", {}, "cat")).output, "");
    ToolRunOptions fed;
    fed.input = "model";
    EXPECT_EQ(errorStreamRule(runTool("/bin/cat", {}, "cat", fed)).output, "model");
}

TEST(ToolFrame, OnlyTheStandardStreamsReachTools) {
    // The shell's descriptors, listed by a child it waits for: not a pipeline, whose pipe ends the
    // shell may still hold when the listing is made, and not its last command, which it would run
    // in its own place.
    EXPECT_EQ(errorStreamRule(sh("ls /proc/$$/fd; :")).output, "0\n1\n2\n");
}

TEST(ToolFrame, SystemRubyChildrenLoseForeignRubySettings) {
    ::setenv("RUBYOPT", "-rnonexistent", 1);
    ::setenv("GEM_PATH", "/nonexistent", 1);
    ToolRunOptions options;
    options.systemRuby = true;
    auto run = runTool("sh", {"-c", "echo \"${RUBYOPT-none}|${GEM_PATH-none}|${HOME:+home}\""}, "sh", options);
    ::unsetenv("RUBYOPT");
    ::unsetenv("GEM_PATH");
    EXPECT_EQ(run.output, "none|none|home\n");
}

TEST(RubyChoice, LaunchPathNamesTheRubyProgram) {
    EXPECT_EQ(RubyChoice::launchPath("/opt/ruby/bin/ruby"), "/opt/ruby/bin/ruby");
    EXPECT_EQ(RubyChoice::launchPath("/opt/ruby"), "/opt/ruby/bin/ruby");
    EXPECT_EQ(RubyChoice::launchPath("/opt/ruby/"), "/opt/ruby/bin/ruby");
}

TEST(RubyChoice, AnAutoRubyHasExactlyThreeParts) {
    EXPECT_EQ(RubyChoice::splitAutoRuby("/r|/h|/p"), (std::vector<std::string>{"/r", "/h", "/p"}));
    EXPECT_EQ(RubyChoice::splitAutoRuby("/r|/h|"), (std::vector<std::string>{"/r", "/h", ""}));
    EXPECT_FALSE(RubyChoice::splitAutoRuby("/r|/h"));
    EXPECT_FALSE(RubyChoice::splitAutoRuby("/r|/h|/p|/x"));
}

TEST(RubyChoice, TheSystemVersionSelectsNoVariants) {
    EXPECT_FALSE(RubyChoice::systemVersionSelectsVariants());
}

TEST(ToolFrame, HarnessPrintsTheResultAsJson) {
    auto printed = ChildProcess::run({std::string(VANTREL_TEST_BINARY_DIR) + "/vantrel-tool", "run", "--rule",
                                      "error-stream", "--", "sh", "-c", "kill -9 $$"});
    auto parsed = json::parse(printed.out);
    ASSERT_TRUE(parsed) << printed.out << printed.err;
    EXPECT_EQ((*parsed.value)["exception"], "sh was terminated by signal 9");
}

TEST(ToolFrame, NodeChildrenRunQuietAndWithoutTheUsersNodeOptions) {
    ::setenv("NODE_OPTIONS", "--require /nonexistent.js", 1);
    ::setenv("NODE_NO_WARNINGS", "0", 1);
    ToolRunOptions options;
    options.node = true;
    auto node = runTool("sh", {"-c", "echo \"${NODE_OPTIONS-none}|${NODE_NO_WARNINGS-none}|${HOME:+home}\""}, "sh", options);
    auto other = runTool("sh", {"-c", "echo \"${NODE_OPTIONS-none}\""}, "sh");
    ::unsetenv("NODE_OPTIONS");
    ::unsetenv("NODE_NO_WARNINGS");
    EXPECT_EQ(node.output, "none|1|home\n");
    EXPECT_EQ(other.output, "--require /nonexistent.js\n");
}

TEST(ToolFrame, TerminalSequencesAreCutFromErrorTexts) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x1b[31mERROR\x1b[39m: Can't open x.js", "ERROR: Can't open x.js"},
        {"\x1b[1;4;38;5;196mred\x1b[0m", "red"},
        {"\x1b]0;title\a\x1b]8;;http://x\x1b\\link", "link"},
        {"a\x1b" "7b\x1b" "8c", "abc"},
        {"plain [31m text", "plain [31m text"},
        {"cut at the end \x1b[3", "cut at the end "},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutTerminalSequences(c.in), c.out);
    // The run's error text comes without them; standard output is left as the tool wrote it.
    ToolRun run = sh("printf '\\033[33mwarn\\033[0m' >&2; printf '\\033[1mout'");
    EXPECT_EQ(run.error, "warn");
    EXPECT_EQ(run.output, "\x1b[1mout");
}

TEST(ToolFrame, ChildRunsInTheGivenWorkingFolder) {
    ToolRunOptions options;
    options.workingDirectory = "/";
    EXPECT_EQ(runTool("sh", {"-c", "pwd"}, "sh", options).output, "/\n");
    options.workingDirectory = "/nonexistent-folder";
    EXPECT_FALSE(runTool("sh", {"-c", "pwd"}, "sh", options).failure().empty());
}
