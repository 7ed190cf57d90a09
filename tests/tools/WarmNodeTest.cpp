// The short Node tools through the warm Node pool against the same runs with a Node started for
// each: the same bytes on both streams and the same exit, their error cases included; and the
// pool's own life: a run over its limit, a Node that dies under a run, quitting during a run.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/ToolResources.h"
#include "tools/CleanCssEngine.h"
#include "tools/JSONLintEngine.h"
#include "tools/ToolRun.h"
#include "tools/WarmNode.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// A tool of nodebin with its arguments, as the engines run it.
ToolRun runNode(const std::string& script, const std::vector<std::string>& arguments, const fs::path& folder,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    std::string library, function;
    ToolRunOptions options = useNodeTool(library, function, script);
    options.workingDirectory = folder;
    options.timeout = timeout;
    std::vector<std::string> all{function};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runTool(library, all, fs::path(script).filename().string(), options);
}


void fixtures(const fs::path& f) {
    writeFile(f / "lib.js", "/*! Lib v1 | MIT */\n// plain\nfunction add(first, second) { return first + second; }\n");
    writeFile(f / "bad.js", "var = ;\n");
    writeFile(f / "lint.js", "a = 1\nvar b = c == null\n");
    writeFile(f / "strict/.jshintrc", "{\"undef\": true}\n");
    writeFile(f / "strict/u.js", "x = y;\n");
    writeFile(f / "site.css", "@import url(\"other.css\");.a{color:#ff0000;margin:0px 0px 0px 0px}\n.b{display:flex}\n");
    writeFile(f / "repair.css", ".a { color: red;\n .b {\n");
    writeFile(f / "broken.css", ".a{color:red\n.b{");
    writeFile(f / "missing-import.css", "@import \"nowhere.css\";\n.a{color:red}\n");
    writeFile(f / "unclosed.css", "a { color: red");
    writeFile(f / "good.json", "{\"a\": [1, 2]}\n");
    writeFile(f / "bad.json", "{\n \"a\": 1,\n \"b\": \n}");
    writeFile(f / "a.coffee", "x = 1\n");
    writeFile(f / "b.coffee", "x = (\n");
    writeFile(f / "lib/_vars.scss", "$c: red;\n");
    writeFile(f / "site.scss", "@import \"vars\";\n.a { color: $c; @warn \"w\"; width: (10px/4); }\n");
    writeFile(f / "bad.scss", ".a { color: }\n");
    writeFile(f / "logo.svg",
              "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
              "height=\"10\"><title>Logo</title><circle id=\"c1\" cx=\"5\" cy=\"5\" r=\"4\" fill=\"#ff0000\"/></svg>\n");
    writeFile(f / "bad.svg", "<svg><circle></svg>");
    writeFile(f / "img/dot.png", std::string(kDotPngBytes, sizeof kDotPngBytes - 1));
    writeFile(f / "css/inline.css", ".a{background:url(../img/dot.png?base64)}\n.b{background:url(../img/none.png?base64)}\n");
}

class WarmNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(ToolResources::folder("nodebin") / "node_modules" / "uglify-js"))
            << "run scripts/install-deps.sh";
        work = makeWorkFolder();
        env.reset(new ScopedEnvironment{
            {"VANTREL_NODE", std::nullopt}, {"NODE_OPTIONS", std::nullopt}, {"VANTREL_ONE_SHOT_NODE", std::nullopt}});
        WarmNode::shared().setEnabled(true);
    }
    void TearDown() override {
        WarmNode::shared().setEnabled(true);
        env.reset();
        fs::remove_all(work);
    }

    fs::path work;
    std::unique_ptr<ScopedEnvironment> env;
};

TEST_F(WarmNodeTest, EveryToolGivesTheSameBytesAndEndsOnBothRoads) {
    const std::string nodebin = ToolResources::folder("nodebin").string();
    struct Case {
        std::string script;
        std::vector<std::string> arguments;  // "<f>" stands for the run's fixture folder
        bool crashes = false;  // the tool dies of an uncaught error: Node's own report, from a Node of its own
    } cases[] = {
        {"node_modules/uglify-js/bin/uglifyjs", {"<f>/lib.js", "-c", "-m", "--comments", "/!|@license|@preserve/"}},
        {"node_modules/uglify-js/bin/uglifyjs", {"<f>/bad.js", "-c", "-m", "--comments", "/!|@license|@preserve/"}},
        {"node_modules/uglify-js/bin/uglifyjs", {"<f>/none.js", "-c", "-m"}},
        {"node_modules/clean-css-cli/bin/cleancss", {"--inline", "none", "<f>/site.css"}},
        {"node_modules/clean-css-cli/bin/cleancss", {"--inline", "none", "<f>/repair.css"}},
        {"node_modules/clean-css-cli/bin/cleancss", {"--inline", "none", "<f>/broken.css"}, true},
        {"node_modules/clean-css-cli/bin/cleancss", {"<f>/missing-import.css"}},
        {"node_modules/clean-css-cli/bin/cleancss", {"--inline", "none", "<f>/none.css"}},
        {"node_modules/jshint/bin/jshint", {"<f>/lint.js"}},
        {"node_modules/jshint/bin/jshint", {"<f>/strict/u.js"}},
        {"node_modules/jshint/bin/jshint", {"<f>/lib.js"}},
        {"node_modules/jshint/bin/jshint", {"--config", "<f>/none.json", "<f>/lib.js"}},
        {"vantrel-jsonlint.js", {"<f>/good.json"}},
        {"vantrel-jsonlint.js", {"<f>/bad.json"}},
        {"vantrel-jsonlint.js", {"<f>/none.json"}},
        {"vantrel-jsonlint.js", {"--each", "<f>/good.json", "<f>/bad.json", "<f>/none.json"}},
        {"vantrel-jsonlint.js", {}},
        {"vantrel-autoprefixer.js", {"last 2 versions,ie 10", "<f>/site.css", "false", "", "site.css"}},
        {"vantrel-autoprefixer.js", {"last 2 versoins", "<f>/site.css", "false", "", "site.css"}},
        {"vantrel-autoprefixer.js", {"last 2 versions", "<f>/unclosed.css", "false", "", "unclosed.css"}},
        {"vantrel-autoprefixer.js", {"", "<f>/none.css", "false", "", "none.css"}},
        {"vantrel-base64.js", {"<f>/css/inline.css", "<f>"}},
        {"vantrel-base64.js", {"<f>/css/none.css", "<f>"}},
        {"node_modules/svgo/bin/svgo.js", {"<f>/logo.svg", "--config", nodebin + "/vantrel-svgo.config.mjs"}},
        {"node_modules/svgo/bin/svgo.js", {"<f>/bad.svg", "--config", nodebin + "/vantrel-svgo.config.mjs"}},
        {"node_modules/svgo/bin/svgo.js", {"<f>/none.svg", "--config", nodebin + "/vantrel-svgo.config.mjs"}},
        {"node_modules/svgo/bin/svgo.js", {"--no-such-option"}},
        {"node_modules/coffee-script/bin/coffee", {"-c", "-p", "<f>/a.coffee"}},
        {"node_modules/coffee-script/bin/coffee", {"-b", "-c", "-p", "<f>/a.coffee"}},
        {"node_modules/coffee-script/bin/coffee", {"-c", "-p", "<f>/b.coffee"}},
        {"node_modules/coffee-script/bin/coffee", {"-c", "-p", "<f>/none.coffee"}},
        {"vantrel-sass/index.js", {"<f>/site.scss", "false", "<f>/lib"}},
        {"vantrel-sass/index.js", {"<f>/site.scss", "true", "<f>/lib"}},
        {"vantrel-sass/index.js", {"<f>/bad.scss", "false", ""}},
    };
    // The one-shot road once, the warm road twice: a tool's second run in a warm Node must not
    // see the first, nor any other tool's.
    std::vector<std::string> cold;
    for (int round = 0; round < 3; ++round) {
        const bool warm = round > 0;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            // One folder for both roads: outputs may name it (source maps) in encoded form.
            const fs::path folder = work / "f";
            fs::remove_all(folder);
            fixtures(folder);
            std::vector<std::string> arguments;
            for (std::string argument : c.arguments) {
                if (auto at = argument.find("<f>"); at != std::string::npos) argument.replace(at, 3, folder.string());
                arguments.push_back(argument);
            }
            WarmNode::shared().setEnabled(warm);
            const size_t answered = WarmNode::shared().answered();
            const std::vector<int> before = WarmNode::shared().running();
            std::string text = described(runNode(c.script, arguments, folder));
            EXPECT_EQ(WarmNode::shared().answered(), answered + (warm && !c.crashes ? 1 : 0)) << "the road taken";
            if (warm && c.crashes) {
                // The runs come one after another: one Node ran them all.
                for (int pid : before) EXPECT_TRUE(waitFor([&] { return processGone(pid); })) << "its Node ended";
            }
            // A stack trace that uglify prints ends in the frames of the Node that loaded it,
            // which differ between the roads: the trace is left out (the engine shows none).
            if (c.script.find("uglifyjs") != std::string::npos) {
                for (size_t at; (at = text.find("\n    at ")) != std::string::npos;)
                    text.erase(at, text.find('\n', at + 1) - at);
            }
            // svgo tells how long it took.
            for (size_t at = 0; (at = text.find("Done in ", at)) != std::string::npos; at += 8)
                while (at + 8 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 8]))) text.erase(at + 8, 1);
            // What a tool rewrote in place is part of its result.
            text += " css[" + readFile(folder / "css/inline.css") + "]";
            if (!warm) {
                cold.push_back(text);
                continue;
            }
            SCOPED_TRACE(c.script + " " + joined(c.arguments, " ") + " (warm run " + std::to_string(round) + ")");
            EXPECT_EQ(text, cold[i]);
        }
        WarmNode::shared().setEnabled(true);
    }
}

TEST_F(WarmNodeTest, TheOneShotSwitchAndTheEnginesThroughThePool) {
    fixtures(work);
    {
        ScopedEnvironment oneShot{{"VANTREL_ONE_SHOT_NODE", "1"}};
        EXPECT_FALSE(WarmNode::shared().run({ToolResources::nodeRuntime().string(),
                                             (ToolResources::folder("nodebin") / "vantrel-jsonlint.js").string(),
                                             (work / "good.json").string()},
                                            {}));
    }
    // An engine's run: the minified stylesheet (its text on standard input), through a warm Node.
    const size_t answered = WarmNode::shared().answered();
    CompileResult css = CleanCssEngine().compress((work / "site.css").string());
    EXPECT_EQ(css.output, "@import url(other.css);.a{color:red;margin:0}.b{display:flex}");
    EXPECT_FALSE(WarmNode::shared().running().empty());
    EXPECT_GT(WarmNode::shared().answered(), answered);
    // A run that feeds standard input that is not UTF-8, or a script that is not a warm tool, is
    // not the pool's.
    ChildOptions input;
    input.input = "\xE9";
    EXPECT_FALSE(WarmNode::shared().run({ToolResources::nodeRuntime().string(),
                                         (ToolResources::folder("nodebin") / "vantrel-jsonlint.js").string()},
                                        input));
    EXPECT_FALSE(WarmNode::shared().run({ToolResources::nodeRuntime().string(),
                                         (ToolResources::folder("nodebin") / "node_modules/less/bin/lessc").string()},
                                        {}));
}

// A run that never ends: jsonlint reading a named pipe that is open for writing and never
// written.
class BlockedRun {
public:
    explicit BlockedRun(const fs::path& work) : fifo(work / "blocked.json") { ::mkfifo(fifo.c_str(), 0600); }
    ~BlockedRun() { release(); }
    // True once a reader has the pipe open (the run is inside the tool); the pipe's writing end
    // stays open from then on, so that the reader waits for bytes that never come.
    bool reading() {
        if (writer < 0) writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }
    void release() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
    fs::path fifo;
    int writer = -1;
};

int poolNodeOtherThan(const std::vector<int>& known) {
    for (int pid : WarmNode::shared().running())
        if (std::find(known.begin(), known.end(), pid) == known.end()) return pid;
    return 0;
}

TEST_F(WarmNodeTest, ARunOverItsLimitEndsItsNodeAndTheNextRunIsFine) {
    fixtures(work);
    ASSERT_EQ(JSONLintEngine().parse((work / "good.json").string()).exception, "");
    const std::vector<int> before = WarmNode::shared().running();
    ASSERT_FALSE(before.empty());

    BlockedRun blocked(work);
    const ToolRun slow = runNode("vantrel-jsonlint.js", {blocked.fifo.string()}, work, std::chrono::milliseconds(1000));
    EXPECT_TRUE(slow.process.timedOut) << described(slow);
    EXPECT_EQ(slow.failure(), "vantrel-jsonlint.js did not finish within 1 second and was stopped");
    // The Node that ran it is gone (only one Node ran: every run here came one after another).
    if (before.size() == 1) {
        EXPECT_TRUE(waitFor([&] { return processGone(before[0]); }));
    }

    const ToolRun after = runNode("vantrel-jsonlint.js", {(work / "bad.json").string()}, work);
    EXPECT_EQ(after.process.exitCode, 1);
    EXPECT_EQ(after.output.rfind("Parse error on line 3:", 0), 0u) << described(after);
}

// Two runs at once start a second Node; once both wait for runs, the one let go first ends after
// the idle time, and the last one used stays and serves the next run.
TEST_F(WarmNodeTest, AnIdleNodeBeyondTheLastOneUsedEnds) {
    fixtures(work);
    WarmNode::shared().setIdleEnd(std::chrono::milliseconds(300));
    ASSERT_EQ(JSONLintEngine().parse((work / "good.json").string()).exception, "");
    const std::vector<int> before = WarmNode::shared().running();
    ASSERT_FALSE(before.empty());

    BlockedRun blocked(work);
    ToolRun held;
    std::thread holding([&] { held = runNode("vantrel-jsonlint.js", {blocked.fifo.string()}, work); });
    ASSERT_TRUE(waitFor([&] { return blocked.reading(); }));
    const ToolRun other = runNode("vantrel-jsonlint.js", {(work / "good.json").string()}, work);
    EXPECT_EQ(other.process.exitCode, 0) << described(other);
    ASSERT_GE(WarmNode::shared().running().size(), 2u);
    const int second = poolNodeOtherThan(before);
    blocked.release();  // the held run reads an empty file and ends: its Node is let go last
    holding.join();

    EXPECT_TRUE(waitFor([&] { return WarmNode::shared().running().size() == 1; }));
    WarmNode::shared().setIdleEnd(std::chrono::seconds(30));
    const std::vector<int> left = WarmNode::shared().running();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0], second);  // the Node of the run that ended last stays
    EXPECT_EQ(runNode("vantrel-jsonlint.js", {(work / "good.json").string()}, work).process.exitCode, 0);
    EXPECT_EQ(WarmNode::shared().running(), left);
}

TEST_F(WarmNodeTest, ANodeThatDiesUnderARunIsReplacedAndTheRunDoneOneShot) {
    fixtures(work);
    ASSERT_EQ(JSONLintEngine().parse((work / "good.json").string()).exception, "");
    const std::vector<int> before = WarmNode::shared().running();

    BlockedRun blocked(work);
    ToolRun run;
    std::thread running([&] { run = runNode("vantrel-jsonlint.js", {blocked.fifo.string()}, work); });
    ASSERT_TRUE(waitFor([&] { return blocked.reading(); }));
    const std::vector<int> pool = WarmNode::shared().running();
    for (int pid : pool) ::kill(pid, SIGKILL);
    for (int pid : pool) ASSERT_TRUE(waitFor([&] { return processGone(pid); }));
    // The one-shot road reads the file again: "{}" now, whether it has the pipe open already
    // (it is written there) or opens the file later (a plain file has taken the pipe's name).
    writeFile(work / "valid.json", "{}");
    fs::rename(work / "valid.json", blocked.fifo);
    (void)!::write(blocked.writer, "{}", 2);
    blocked.release();
    running.join();
    EXPECT_EQ(described(run), "out[] raw[] err[] launch[] status 1 code 0 signal 0 timedOut 0");

    const ToolRun after = runNode("vantrel-jsonlint.js", {(work / "bad.json").string()}, work);
    EXPECT_EQ(after.output.rfind("Parse error on line 3:", 0), 0u) << described(after);
    EXPECT_NE(poolNodeOtherThan(before), 0) << "a new Node took the run";
}

// Quitting is for the rest of the process's life: the case runs in a child of the test.
TEST_F(WarmNodeTest, QuittingDuringARunLeavesNoNodeRunning) {
    fixtures(work);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto scenario = [&] {
        if (!JSONLintEngine().parse((work / "good.json").string()).exception.empty()) std::_Exit(2);
        BlockedRun blocked(work);
        ToolRun run;
        std::thread running([&] { run = runNode("vantrel-jsonlint.js", {blocked.fifo.string()}, work); });
        if (!waitFor([&] { return blocked.reading(); })) std::_Exit(3);
        const std::vector<int> pool = WarmNode::shared().running();
        if (pool.empty()) std::_Exit(4);
        ChildProcess::quit();
        WarmNode::shared().stop();
        running.join();
        for (int pid : pool)
            if (!waitFor([&] { return processGone(pid); })) std::_Exit(5);
        if (run.launchError != ToolResources::nodeRuntime().string() + ": Operation canceled") std::_Exit(6);
        if (!WarmNode::shared().running().empty()) std::_Exit(7);
        std::_Exit(0);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
