// Less, Stylus and the Node Sass script: their vectors on the fake Node, and the real tools
// installed in resources/nodebin.
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "platform/ToolResources.h"
#include "tools/LessEngine.h"
#include "tools/NodeSassEngine.h"
#include "tools/StylusEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Args = std::vector<std::string>;

using FakeNodeEngines = FakeNodeTest;

}  // namespace

// Each case runs lessc through the fake Node and compares the recorded arguments once the
// temporary map folder is masked.
TEST_F(FakeNodeEngines, LessVectors) {
    // lessc is the first argument because the fake Node is the program, and the script is what it
    // runs.
    const std::string lessc = (nodebin / "node_modules/less/bin/lessc").string();
    struct Case {
        bool lineNumbers, sourceMap;
        std::string css;
        Args options;
    } cases[] = {
        {false, true, "/p/css/site.css",
         {"--no-color", "--source-map=<M>/site.css.map", "--source-map-basepath=/p/", "--source-map-rootpath=/", "--quiet"}},
        {false, true, "/p/x.css/site.css",
         {"--no-color", "--source-map=<M>/site.css.map", "--source-map-basepath=/p/", "--source-map-rootpath=/",
          "--quiet"}},
        {true, true, "/p/css/site.css",
         {"--line-numbers=comments", "--no-color", "--source-map=<M>/site.css.map", "--source-map-basepath=/p/",
          "--source-map-rootpath=/", "--quiet"}},
        {false, false, "/p/css/site.css", {"--no-color", "--quiet"}},
        {true, false, "/p/css/site.css", {"--no-color", "--line-numbers=comments", "--quiet"}},
    };
    // "/p/x.css/site.css" shows that the map is named from the file name, not from the first
    // ".css" in the path. Without a map, --line-numbers follows --no-color; with a map, it comes
    // first.
    for (const auto& c : cases) {
        LessEngine engine;
        EXPECT_TRUE(engine.transformFileToCssString("/p/less/site.less", c.lineNumbers, c.css, c.sourceMap, "/p/").succeeded());
        // library records the Node that ran, here the fake one.
        EXPECT_EQ(engine.library, fakeNode());
        Args expected{lessc, "/p/less/site.less"};
        expected.insert(expected.end(), c.options.begin(), c.options.end());
        // lessc makes the map in a folder of its own in the private temporary folder, never in
        // the project.
        Args given = args();
        // value() throws if there is no temporary folder, which fails the test instead of silently
        // skipping the mask.
        const std::string temporary = "--source-map=" + ToolResources::temporaryFolder().value().string() + "/map-";
        // Each map argument becomes "--source-map=<M>" followed by the text from its last slash
        // on, so only "/site.css.map" is kept from the generated folder name.
        for (auto& arg : given) {
            if (!arg.starts_with(temporary)) continue;
            const auto name = arg.rfind('/');
            arg = "--source-map=<M>" + arg.substr(name);
        }
        EXPECT_EQ(given, expected) << c.css << c.lineNumbers << c.sourceMap;
        // A Node started for the compile has the memory limit as its heap limit.
        EXPECT_EQ(nodeOptions(), Args{"--max-old-space-size=2048"});
    }
    // Node runs quiet, without the user's NODE_OPTIONS.
    auto environment = recordedEnvironment(log);
    // NODE_OPTIONS is absent from the child environment, not merely empty.
    EXPECT_EQ(environment["NODE_NO_WARNINGS"], "1");
    EXPECT_EQ(environment.count("NODE_OPTIONS"), 0u);
}

TEST_F(FakeNodeEngines, StylusAndNodeSassVectors) {
    // A path with a space stays a single argument, and line numbers add --line-numbers after
    // --print.
    StylusEngine().transformFileToCssString("/p/a b.styl", true);
    EXPECT_EQ(args(), (Args{(nodebin / "node_modules/stylus/bin/stylus").string(), "--print", "--line-numbers", "/p/a b.styl"}));
    StylusEngine().transformFileToCssString("/p/a.styl", false);
    EXPECT_EQ(args(), (Args{(nodebin / "node_modules/stylus/bin/stylus").string(), "--print", "/p/a.styl"}));
    EXPECT_EQ(recordedEnvironment(log)["NODE_NO_WARNINGS"], "1");

    // Node Sass gets the file, the map flag as "true" or "false", and the include paths joined by
    // commas, with an empty string when there are none.
    NodeSassEngine().compile("/p/a.scss", {"/p/lib", "/q"}, true);
    EXPECT_EQ(args(), (Args{(nodebin / "vantrel-sass").string(), "/p/a.scss", "true", "/p/lib,/q"}));
    NodeSassEngine().compile("/p/a.scss", {}, false);
    EXPECT_EQ(args(), (Args{(nodebin / "vantrel-sass").string(), "/p/a.scss", "false", ""}));
    EXPECT_EQ(recordedEnvironment(log).count("NODE_OPTIONS"), 0u);
}

// The Less error text is kept whole as the exception. File and line are taken from its first line
// only when the named file exists; otherwise the file falls back to the source and the line is
// absent.
TEST_F(FakeNodeEngines, LessErrorsNameTheFileAtFaultWhenItExists) {
    const std::string source = (work / "site.less").string();
    const std::string mixins = (work / "a in b" / "_mixins.less").string();  // " in " inside the path
    writeFile(source, "");
    writeFile(mixins, "");
    struct Case {
        std::string error;
        std::string filePath;
        std::optional<long> line;
    } cases[] = {
        {"NameError: variable @nope is undefined in " + mixins + " on line 2, column 10:\n1 .m {\n", mixins, 2},
        {"ParseError: Unrecognised input in " + source + " on line 7, column 1:\n", source, 7},
        {"NameError: x in " + (work / "gone.less").string() + " on line 2, column 10:\n", source, std::nullopt},
        {"lessc: ENOENT: no such file or directory, open '" + source + "'\n", source, std::nullopt},
        // Only the first line is read.
        {"SyntaxError: oops\nx in " + mixins + " on line 2, column 10:\n", source, std::nullopt},
    };
    // The mixins case shows that a folder named "a in b" does not split the path at its first " in
    // ".
    for (const auto& c : cases) {
        answerError(c.error);
        auto result = LessEngine().transformFileToCssString(source, false, "/p/site.css", false, "/p/");
        EXPECT_EQ(result.exception, c.error);
        EXPECT_EQ(result.filePath, c.filePath) << c.error;
        EXPECT_EQ(result.line, c.line) << c.error;
    }
}

// For Stylus, Node's throw report before the error and the stack and Node version after it are
// dropped. The middle is kept without its trailing newlines, and file and line come from the
// path:line:column that follows the error name.
TEST_F(FakeNodeEngines, StylusErrorsLoseNodesReport) {
    const std::string source = (work / "site.styl").string();
    const std::string bad = (work / "_bad.styl").string();
    writeFile(source, "");
    writeFile(bad, "");
    // This is the report header that Node prints above an uncaught throw; every failing case but
    // the warning begins with it.
    const std::string report = "/x/node_modules/stylus/bin/stylus:684\n              throw err;\n              ^\n\n";
    const std::string stack = "    at Parser.error (/x/parser.js:252:11)\n    at Parser.expect (/x/parser.js:280:12) {\n"
                              "  filename: 'x',\n}\n\nNode.js v20.20.2\n";
    struct Case {
        std::string error;
        std::string exception;
        std::string filePath;
        std::optional<long> line;
    } cases[] = {
        {report + "ParseError: " + bad + ":3:1\n   1| .x\n------^\n\nexpected \")\", got \"outdent\"\n\n" + stack,
         "ParseError: " + bad + ":3:1\n   1| .x\n------^\n\nexpected \")\", got \"outdent\"", bad, 3},
        {report + "TypeError: " + source + ":12:4\n   11| a\n\nexpected \"x\"\n" + stack,
         "TypeError: " + source + ":12:4\n   11| a\n\nexpected \"x\"", source, 12},
        {report + "ParseError: " + (work / "gone.styl").string() + ":3:1\nbad\n" + stack,
         "ParseError: " + (work / "gone.styl").string() + ":3:1\nbad", source, std::nullopt},
        {report + "[Error: ENOENT: no such file or directory, stat '" + source + "'] {\n  errno: -2\n}\n\nNode.js v18.19.0\n",
         "[Error: ENOENT: no such file or directory, stat '" + source + "'] {\n  errno: -2\n}", source, std::nullopt},
        // A warn() of the stylesheet is a failure, kept as it is.
        {"Warning: careful\n", "Warning: careful\n", source, std::nullopt},
    };
    // A warning has no report and no stack, so it is kept whole, newline included, and names the
    // source with no line.
    for (const auto& c : cases) {
        answerError(c.error);
        auto result = StylusEngine().transformFileToCssString(source, false);
        EXPECT_EQ(result.exception, c.exception);
        EXPECT_EQ(result.filePath, c.filePath) << c.error;
        EXPECT_EQ(result.line, c.line) << c.error;
    }
}

// Only line comments for lib/functions/index.styl under the given Stylus folder are removed, and
// each leaves its newline behind. The same path under another folder stays.
TEST(StylusEngine, OutputLosesOnlyTheFunctionLibrarysLineComments) {
    const std::string css = "/* line 1 : /n/stylus/lib/functions/index.styl */\n"
                            "/* line 12 : /n/stylus/lib/functions/index.styl */\n"
                            "/* line 3 : /p/site.styl */\n.a{}\n"
                            "/* line 1 : /other/stylus/lib/functions/index.styl */\n";
    EXPECT_EQ(StylusEngine::cleanOutput(css, "/n/stylus"),
              "\n\n/* line 3 : /p/site.styl */\n.a{}\n/* line 1 : /other/stylus/lib/functions/index.styl */\n");
}

// ---- The real tools of resources/nodebin (scripts/install-deps.sh installs them) ----

namespace {

// These tests run the installed tools. An ASSERT in SetUp stops each test when less is not
// installed.
class RealNodeEngines : public ::testing::Test {
protected:
    void SetUp() override {
        work = makeWorkFolder();
        ASSERT_TRUE(fs::exists(ToolResources::folder("nodebin") / "node_modules" / "less"))
            << "run scripts/install-deps.sh to install resources/nodebin";
    }
    void TearDown() override { fs::remove_all(work); }
    std::string path(const char* name) const { return (work / name).string(); }
    fs::path work;
};

}  // namespace

TEST_F(RealNodeEngines, LessErrorInAnImportNamesTheImport) {
    writeFile(work / "less" / "site.less", "@import \"_mixins.less\";\n.a { color: red; }\n");
    writeFile(work / "less" / "_mixins.less", ".m {\n  color: @nope;\n}\n");
    auto result = LessEngine().transformFileToCssString(path("less/site.less"), false, path("css/site.css"), true, path(""));
    EXPECT_EQ(result.exception.rfind("NameError: variable @nope is undefined", 0), 0u) << result.exception;
    EXPECT_EQ(result.filePath, path("less/_mixins.less"));
    EXPECT_EQ(result.line, 2);
    EXPECT_FALSE(fs::exists(work / "css" / "site.css.map"));
}

TEST_F(RealNodeEngines, LessWarningsDoNotFailAGoodFile) {
    // Line numbers and a mixin called without parentheses both make lessc warn.
    writeFile(work / "less" / "site.less", ".a { color: red; .b; }\n.b { margin: 0 }\n");
    fs::create_directories(work / "css");
    // The base path work + "/" makes the map's source "/less/site.less", relative to the project.
    auto result = LessEngine().transformFileToCssString(path("less/site.less"), true, path("css/site.css"), true,
                                                        work.string() + "/");
    EXPECT_TRUE(result.succeeded()) << result.exception;
    EXPECT_NE(result.output.find("/* line 1, " + path("less/site.less") + " */"), std::string::npos) << result.output;
    // The output ends with a sourceMappingURL comment that names the map written beside the css.
    EXPECT_TRUE(result.output.ends_with("/*# sourceMappingURL=site.css.map */")) << result.output;
    auto map = readFile(work / "css" / "site.css.map");
    EXPECT_NE(map.find("\"sources\":[\"/less/site.less\"]"), std::string::npos) << map;
}

TEST_F(RealNodeEngines, LessMissingSourceOrTool) {
    // A missing source gives an ENOENT exception that names it, and no map is written.
    auto missing = LessEngine().transformFileToCssString(path("none.less"), false, path("none.css"), true, path(""));
    EXPECT_EQ(missing.exception.rfind("lessc: ENOENT: ", 0), 0u) << missing.exception;
    EXPECT_EQ(missing.filePath, path("none.less"));
    EXPECT_FALSE(fs::exists(work / "none.css.map"));

    writeFile(work / "site.less", ".a{}");
    // The resources point at the work folder, which has no nodebin, so Node cannot load lessc.
    ScopedEnvironment emptyResources{{"VANTREL_RESOURCES", work.string()}};
    auto noTool = LessEngine().transformFileToCssString(path("site.less"), false, path("site.css"), false, path(""));
    EXPECT_NE(noTool.exception.find("Cannot find module"), std::string::npos) << noTool.exception;
}

TEST_F(RealNodeEngines, StylusLineNumbersAndErrors) {
    // floor(2.5px) uses Stylus's function library, whose line comments cleanOutput strips, as
    // checked below.
    writeFile(work / "site.styl", ".a\n  color red\n  width floor(2.5px)\n");
    auto good = StylusEngine().transformFileToCssString(path("site.styl"), true);
    EXPECT_TRUE(good.succeeded()) << good.exception;
    EXPECT_NE(good.output.find("/* line 1 : " + path("site.styl") + " */"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("width: 2px;"), std::string::npos) << good.output;
    EXPECT_EQ(good.output.find("lib/functions/index.styl"), std::string::npos) << good.output;

    // The error lies in the import, so it is named rather than site.styl.
    writeFile(work / "site.styl", "@import \"_bad\"\n.a\n  color red\n");
    writeFile(work / "_bad.styl", ".x\n  color foo(\n");
    auto bad = StylusEngine().transformFileToCssString(path("site.styl"), false);
    EXPECT_EQ(bad.exception.rfind("ParseError: ", 0), 0u) << bad.exception;
    EXPECT_NE(bad.exception.find("expected \")\""), std::string::npos) << bad.exception;
    // The stack frames and the Node version line are cut from the exception.
    EXPECT_EQ(bad.exception.find("    at "), std::string::npos) << bad.exception;
    EXPECT_EQ(bad.exception.find("Node.js"), std::string::npos) << bad.exception;
    EXPECT_EQ(bad.filePath, path("_bad.styl"));
    EXPECT_EQ(bad.line, 3);
}

TEST_F(RealNodeEngines, NodeSassCompilesAndReportsErrors) {
    writeFile(work / "lib" / "_vars.scss", "$c: red;\n");
    writeFile(work / "site.scss", "@import \"vars\";\n.a { color: $c; @warn \"w\"; width: (10px/4); }\n");
    // The include path lets "vars" resolve to lib/_vars.scss. @warn and the division do not fail
    // the compile, and a map is added only when the flag is true, inline as a data URL.
    auto good = NodeSassEngine().compile(path("site.scss"), {path("lib")}, false);
    EXPECT_TRUE(good.succeeded()) << good.exception;
    EXPECT_NE(good.output.find("color: red;"), std::string::npos) << good.output;
    EXPECT_EQ(good.output.find("sourceMappingURL"), std::string::npos) << good.output;
    EXPECT_NE(NodeSassEngine().compile(path("site.scss"), {path("lib")}, true).output.find("sourceMappingURL=data:"),
              std::string::npos);

    writeFile(work / "site.scss", ".a { color: }\n");
    // With no include paths the error still names the file that failed.
    auto bad = NodeSassEngine().compile(path("site.scss"), {}, false);
    EXPECT_NE(bad.exception.find("Expected expression."), std::string::npos) << bad.exception;
    EXPECT_EQ(bad.filePath, path("site.scss"));
}
