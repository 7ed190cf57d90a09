// What every style engine answers when its program cannot run, dies, or prints something that
// is not UTF-8.
#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "tools/CompassBinEngine.h"
#include "tools/GemEngine.h"
#include "tools/GlobbingEngine.h"
#include "tools/LessEngine.h"
#include "tools/NodeSassEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/SassCompilerBinEngine.h"
#include "tools/StylusEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Compile = std::function<CompileResult()>;

// Builds the SassBinEngine call with only source, format and output path set, so the ruby sass
// engine runs with every other call field at its default.
SassBinEngine::Call bareSassCall() {
    SassBinEngine::Call call;
    call.source = "/p/site.scss";
    call.format = "scss";
    call.outputCssPath = "/p/site.css";
    return call;
}

// One row of the engine table. The name labels failing expectations and is the key into the
// expected-error map in AMissingProgramIsNamed. The source is the path that every failed result
// must report.
struct Engine {
    const char* name;
    Compile compile;
    std::string source;  // the filePath of a failed compile
};

// Wraps each engine in a lambda so each test builds and runs a fresh one. Less, stylus and node
// sass report problems with VANTREL_NODE, while ruby sass and sass command report them with
// VANTREL_SYSTEM_RUBY, so every test overrides both variables.
std::vector<Engine> cssEngines() {
    return {
        {"less", [] { return LessEngine().transformFileToCssString("/p/site.less", false, "/p/site.css", false, "/p/"); },
         "/p/site.less"},
        {"stylus", [] { return StylusEngine().transformFileToCssString("/p/site.styl", false); }, "/p/site.styl"},
        {"node sass", [] { return NodeSassEngine().compile("/p/site.scss", {}, false); }, "/p/site.scss"},
        {"ruby sass", [] { return SassBinEngine().compile(bareSassCall()); }, "/p/site.scss"},
        {"sass command", [] { return SassCompilerBinEngine().compile("/p/site.scss", "scss", false); }, "/p/site.scss"},
    };
}

}  // namespace

// Both Node and Ruby print the same stylesheet, which holds a byte the engines must reject as not
// UTF-8. The engine must drop all of the output rather than return part of it, and must still
// report the source path. The logs of both programs go into the work folder, which is removed at
// the end.
TEST(StyleEngineFailures, OutputThatIsNotUtf8Fails) {
    const fs::path work = makeWorkFolder();
    ScopedEnvironment env{{"VANTREL_NODE", fakeNode()},
                          {"VANTREL_SYSTEM_RUBY", fakeRuby()},
                          {"FAKE_NODE_LOG", (work / "node").string()},
                          {"FAKE_RUBY_LOG", (work / "ruby").string()},
                          {"FAKE_NODE_STDOUT", "a{content:\"\xff\"}"},
                          {"FAKE_RUBY_STDOUT", "a{content:\"\xff\"}"}};
    for (const auto& engine : cssEngines()) {
        auto result = engine.compile();
        EXPECT_EQ(result.exception, kOutputNotUtf8) << engine.name;
        EXPECT_EQ(result.output, "") << engine.name;
        EXPECT_EQ(result.filePath, engine.source) << engine.name;
    }
    fs::remove_all(work);
}

// Points both interpreters at paths that do not exist. The Node engines report the bare system
// message, while ruby sass and sass command each put their own prefix in front of it.
TEST(StyleEngineFailures, AMissingProgramIsNamed) {
    ScopedEnvironment env{{"VANTREL_NODE", "/nonexistent/node"}, {"VANTREL_SYSTEM_RUBY", "/nonexistent/ruby"}};
    const std::string node = "/nonexistent/node: No such file or directory";
    const std::string ruby = "/nonexistent/ruby: No such file or directory";
    const std::map<std::string, std::string> expected{{"less", node},
                                                      {"stylus", node},
                                                      {"node sass", node},
                                                      {"ruby sass", "Custom Ruby error: " + ruby},
                                                      {"sass command", "Sass error: " + ruby}};
    for (const auto& engine : cssEngines()) {
        auto result = engine.compile();
        EXPECT_EQ(result.exception, expected.at(engine.name)) << engine.name;
        EXPECT_EQ(result.filePath, engine.source) << engine.name;
    }
    // Compass compiles a whole project rather than one file, so its failure carries an empty
    // filePath.
    auto compass = CompassBinEngine().run("/p", "", "", false, "");
    EXPECT_EQ(compass.exception, ruby);
    EXPECT_EQ(compass.filePath, "");
    // The globbing engine answers with a string, and any failure is the fixed kGlobbingError text.
    EXPECT_EQ(GlobbingEngine().run("/p", "parts/*"), kGlobbingError);
    // Both Compass install and the gem command answer with two strings: an empty first entry and
    // the plain missing-Ruby message second.
    EXPECT_EQ(CompassBinEngine().install("/p", "zurb"), (std::vector<std::string>{"", ruby}));
    const fs::path work = makeWorkFolder();
    // XDG_DATA_HOME points into a fresh work folder for the gem run, and that folder is removed
    // afterwards.
    ScopedEnvironment data{{"XDG_DATA_HOME", work.string()}};
    EXPECT_EQ(GemEngine().run("install", "susy"), (std::vector<std::string>{"", ruby}));
    fs::remove_all(work);
}

TEST(StyleEngineFailures, AProgramKilledBySignalFails) {
    const fs::path work = makeWorkFolder();
    const fs::path dies = work / "dies";
    // The script prints a little CSS and then sends SIGKILL to its own shell ($$). The test
    // therefore checks that output printed before the signal is thrown away and that the signal
    // number appears in the error.
    writeProgram(dies, "#!/bin/sh\nprintf 'a{}'\nkill -9 $$\n");
    ScopedEnvironment env{{"VANTREL_NODE", dies.string()}, {"VANTREL_SYSTEM_RUBY", dies.string()}};
    for (const auto& engine : cssEngines()) {
        auto result = engine.compile();
        EXPECT_NE(result.exception.find("was terminated by signal 9"), std::string::npos) << engine.name << result.exception;
        EXPECT_EQ(result.output, "") << engine.name;
    }
    EXPECT_NE(CompassBinEngine().run("/p", "", "", false, "").exception.find("signal 9"), std::string::npos);
    EXPECT_EQ(GlobbingEngine().run("/p", "parts/*"), kGlobbingError);
    fs::remove_all(work);
}
