/*
 * Exercises LiquidEngine::compile, which writes the template text and the JSON model to input
 * files, runs a Ruby runner script on them with the bundled gems on the load path, and returns the
 * rendered output or the exception text. Each test gets a fresh work folder whose project root
 * holds a space, an include and a two-block layout, and the fixture removes it afterwards. The
 * argument tests point the engine at a fake Ruby through environment variables and read the log it
 * writes. The other tests use the real runner and compare output and error text. A helper counts
 * leftover "template-" files to show that the inputs are removed after parallel renders and after
 * a failed launch.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "EngineTestSupport.h"
#include "platform/ToolResources.h"
#include "tools/LiquidEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class LiquidEngineTest : public ::testing::Test {
protected:
    // Because the root "my proj" holds a space, every render passes paths that contain one.
    // site-nav prints model.title. main defines the blocks content and side, with the defaults
    // "default" and "s", which the layout cases override.
    void SetUp() override {
        work = makeWorkFolder();
        root = work / "my proj";
        templates = root / "templates";
        writeFile(templates / "includes" / "site-nav.liquid", "<nav>{{ model.title }}</nav>");
        writeFile(templates / "layouts" / "main.liquid",
                  "{% block content %}default{% endblock %}{% block side %}s{% endblock %}");
    }
    void TearDown() override { fs::remove_all(work); }

    // The root is given with a trailing "/", which PassesTheRunnerVector shows is dropped before
    // Ruby sees it. The name is "index", debug is off and the ignores are empty.
    CompileResult render(const std::string& text, const std::string& model = "{}") {
        return LiquidEngine().compile(text, model, root.string() + "/", templates.string(), "index", false, "");
    }

    fs::path work, root, templates;
};

// Counts the entries of the tool temporary folder whose names start with "template-";
// rfind(prefix, 0) == 0 is a prefix test. With no temporary folder the count is 0, so a zero does
// not by itself show that a folder was scanned.
size_t templateFilesLeft() {
    size_t count = 0;
    if (auto folder = ToolResources::temporaryFolder()) {
        for (const auto& entry : fs::directory_iterator(*folder))
            if (entry.path().filename().string().rfind("template-", 0) == 0) ++count;
    }
    return count;
}

}  // namespace

namespace {

// Renders on the fake Ruby, which records its arguments and the modes of the files they name.
class LiquidEngineArguments : public LiquidEngineTest {
protected:
    // The base SetUp runs first so that work exists before the log path under it is chosen.
    void SetUp() override {
        LiquidEngineTest::SetUp();
        log = work / "log";
        // The environment is held in a unique_ptr so that TearDown can restore it before the work
        // folder holding the log is removed.
        env.reset(new ScopedEnvironment{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()}});
    }
    void TearDown() override {
        env.reset();
        LiquidEngineTest::TearDown();
    }
    fs::path log;
    std::unique_ptr<ScopedEnvironment> env;
};

}  // namespace

TEST_F(LiquidEngineArguments, PassesTheRunnerVector) {
    auto result = render("{{ x }}", "{\"x\":1}");
    EXPECT_TRUE(result.succeeded());

    auto all = recordedArguments(log);
    const auto gems = ToolResources::folder("gems");
    // The load path names the bundled folders that exist, in this order.
    const auto loadPath =
        rubyLoadPath(gems, {"json_pure-1.8.1/lib", "liquid-2.4.1/lib", "custom-liquid-inheritance/lib", "i18n-0.6.9/lib"});
    // Eight runner arguments follow the load path: the script, the template file, the model file,
    // the root, the templates folder, the name, the debug flag and the ignores.
    ASSERT_EQ(all.size(), loadPath.size() + 8);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + loadPath.size()), loadPath);
    EXPECT_NE(std::find(loadPath.begin(), loadPath.end(), (gems / "custom-liquid-inheritance/lib").string()),
              loadPath.end());
    const std::vector<std::string> args(all.begin() + loadPath.size(), all.end());
    EXPECT_EQ(args[0], (gems / "liquid_runner.rb").string());
    EXPECT_EQ(fs::path(args[1]).extension(), ".liquid");
    EXPECT_EQ(fs::path(args[2]).extension(), ".json");
    EXPECT_EQ(args[3], root.string());  // trailing "/" dropped
    EXPECT_EQ(args[4], templates.string());
    EXPECT_EQ(args[5], "index");
    EXPECT_EQ(args[6], "false");
    // Empty ignores reach Ruby as the word "ignores", not as an empty argument.
    EXPECT_EQ(args[7], "ignores");
}

TEST_F(LiquidEngineArguments, InputFilesArePrivateDuringTheCallAndGoneAfterIt) {
    render("{{ x }}", "{\"x\":1}");
    const auto all = recordedArguments(log);
    ASSERT_GE(all.size(), 8u);
    // Taking the last eight skips however many load-path entries were found.
    const std::vector<std::string> args(all.end() - 8, all.end());  // after the load path
    // Both inputs existed with mode 0600 during the call, and are gone after it.
    std::string modes = readFile(log / "modes");
    // The modes log holds lines of the form "600 <path>", written while the fake ran.
    EXPECT_NE(modes.find("600 " + args[1]), std::string::npos) << modes;
    EXPECT_NE(modes.find("600 " + args[2]), std::string::npos) << modes;
    EXPECT_FALSE(fs::exists(args[1]));
    EXPECT_FALSE(fs::exists(args[2]));
}

TEST_F(LiquidEngineArguments, PassesTheRootDebugAndIgnoresAsGiven) {
    // With the root "/", the slash is kept, unlike the trailing slash that is dropped from a
    // longer root. Debug true is passed as "true", and the ignores are passed verbatim.
    LiquidEngine().compile("", "{}", "/", "/t", "index", true, "a,b");
    const auto all = recordedArguments(log);
    ASSERT_GE(all.size(), 8u);
    const std::vector<std::string> args(all.end() - 8, all.end());  // after the load path
    EXPECT_EQ(args[3], "/");
    EXPECT_EQ(args[6], "true");
    EXPECT_EQ(args[7], "a,b");
}

TEST_F(LiquidEngineTest, EmptyIgnoresPassIgnores) {
    const fs::path log = work / "log";
    // These variables are set for this test only and are restored when env goes out of scope.
    ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()}};
    render("");
    EXPECT_EQ(recordedArguments(log).back(), "ignores");
}

TEST_F(LiquidEngineTest, RendersWithTheRealRunner) {
    struct Case {
        std::string text;
        std::string model;
        std::string output;
        std::string exception;
    } cases[] = {
        {"{{ model.title }}", R"({"model":{"title":"Hi"}})", "Hi", ""},
        {"x\n{{ a | }}", "{}", "", "Liquid syntax error (line 2): Expected id but found end_of_string in \"{{ a | }}\"\n"},
        {"{% include 'site-nav' %}", R"({"model":{"title":"T"}})", "<nav>T</nav>", ""},
        {"{% include '../../x' %}", "{}", "", "Liquid error (line 1): Illegal template name '../../x'\n"},
        {"{% include '/etc/passwd' %}", "{}", "", "Liquid error (line 1): Illegal template name '/etc/passwd'\n"},
        {"{% include 'missing' %}", "{}", "", "Liquid error (line 1): No such template 'missing'\n"},
        {"{{ nothing.here }}|{{ 'a' | no_such_filter }}", "{}", "|a", ""},  // lenient variables and filters
        {"{% contenttype 'text/xml' %}{% model 'm.json' %}ok", "{}", "ok", ""},
        {"x", "[1,2]", "", "Model is not a JSON object\n"},
        {"caf\xE9", "{}", "caf\xC3\xA9", ""},  // ISO Latin 1 input
    };
    // Failing cases leave the output empty and give an exception ending in a newline. Succeeding
    // cases leave the exception empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = render(c.text, c.model);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exception, c.exception);
    }
}

TEST_F(LiquidEngineTest, ResolvesTheLayoutLine) {
    // sub extends main and overrides only side. loop names itself, which the runner reports as an
    // error instead of recursing.
    writeFile(templates / "layouts" / "sub.liquid", "{% layout \"main\" %}\n{% block side %}L{% endblock %}");
    writeFile(templates / "layouts" / "loop.liquid", "{% layout \"loop\" %}\nx");
    struct Case {
        std::string text;
        std::string output;
        std::string exception;
    } cases[] = {
        {"{% layout \"main\" %}\n{% block content %}x{% endblock %}", "xs", ""},
        // No layout.liquid: the blocks are inlined.
        {"{% layout \"layout\" %}\n{% block content %}x{% endblock %}", "x", ""},
        {"{% layout \"none\" %}\n{% block content %}x{% endblock %}", "x", ""},
        // Tags outside blocks run first and print nothing; extra blocks are dropped.
        {"{% layout \"main\" %}\n{% assign t = 'T' %}{% block side %}{{ t }}{% endblock %}{% block extra %}E{% endblock %}",
         "defaultT", ""},
        // A layout's own layout is resolved too.
        {"{% layout \"sub\" %}\n{% block content %}P{% endblock %}", "PL", ""},
        {"{% layout \"loop\" %}\nx", "", "Layout loop: 'loop' extends itself\n"},
        {"{% layout \"../main\" %}\nx", "", "Liquid error: Illegal template name '../main'\n"},
        // Line numbers count the layout line.
        {"{% layout \"main\" %}\n{% block content %}\n{{ a | }}{% endblock %}", "",
         "Liquid syntax error (line 3): Expected id but found end_of_string in \"{{ a | }}\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = render(c.text);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exception, c.exception);
    }
}

TEST_F(LiquidEngineTest, AssetFiltersFindProjectFiles) {
    // Only css/site.css is linked, not the copy under collections. app.js exists nowhere, so its
    // name passes through unchanged.
    writeFile(root / "css" / "site.css", "");
    writeFile(root / "collections" / "x" / "site.css", "");
    auto r = render("{{ 'site.css' | asset_url | stylesheet_tag }}{{ 'app.js' | asset_url | script_tag }}");
    EXPECT_EQ(r.output,
              "<link href=\"/css/site.css\" rel=\"stylesheet\" type=\"text/css\" media=\"all\" />"
              "<script src=\"app.js\" type=\"text/javascript\"></script>");
}

TEST_F(LiquidEngineTest, ParallelRendersKeepTheirOwnInputs) {
    // Eight renders run at once, each with its own title. results is sized up front, so each
    // thread writes only its own slot and the vector never reallocates.
    std::vector<std::thread> threads;
    std::vector<CompileResult> results(8);
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            results[i] = render("{{ model.title }}", R"({"model":{"title":"page )" + std::to_string(i) + "\"}}");
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].output, "page " + std::to_string(i));
    // Once every thread has joined, no "template-" input file remains.
    EXPECT_EQ(templateFilesLeft(), 0u);
}

TEST_F(LiquidEngineTest, ForeignRubySettingsAreIgnored) {
    // GEM_PATH and RUBYOPT name things that do not exist, yet the render still succeeds.
    ScopedEnvironment env{{"GEM_PATH", "/nonexistent"}, {"RUBYOPT", "-rnonexistent"}};
    EXPECT_EQ(render("{{ model.title }}", R"({"model":{"title":"Hi"}})").output, "Hi");
}

TEST_F(LiquidEngineTest, AMissingRubyIsTheExceptionAndLeavesNoInputFiles) {
    ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", "/nonexistent/ruby"}};
    auto r = render("x");
    // The exception is the Ruby path followed by the system error text, with no trailing newline.
    // The input files are removed even though nothing ran.
    EXPECT_EQ(r.exception, "/nonexistent/ruby: No such file or directory");
    EXPECT_EQ(templateFilesLeft(), 0u);
}
