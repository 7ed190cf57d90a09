// The developer tool's scanner commands, run as a program on the fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Json.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
// Fixture root given to the build as `VANTREL_FIXTURES`. Each test reads from or copies its own
// subfolder.
const fs::path kFixtures = fs::path(VANTREL_FIXTURES) / "scanners";

// `json` is the tool's standard output parsed as JSON. `log` is `run.error`, the text the tool
// reports beside it.
struct ToolOutput {
    ordered_json json;
    std::string log;
};

// Runs the built `vantrel-tool` with the arguments, passing `input` (empty when absent) and a
// 60-second limit. It expects a normal exit with code 0. If the output is not JSON, the result is
// null JSON, so the caller's comparison fails instead of crashing.
ToolOutput tool(const std::vector<std::string>& arguments, std::optional<std::string> input = std::nullopt) {
    ToolRunOptions options;
    options.input = input ? std::move(input) : std::string();
    options.timeout = std::chrono::seconds(60);
    ToolRun run = runTool(std::string(VANTREL_TEST_BINARY_DIR) + "/vantrel-tool", arguments, "vantrel-tool", options);
    EXPECT_EQ(run.process.status, ProcessResult::Status::Exited) << run.launchError;
    EXPECT_EQ(run.process.exitCode, 0) << run.error;
    auto parsed = json::parse(run.output);
    EXPECT_TRUE(parsed.value) << run.output;
    return {parsed.value.value_or(ordered_json()), run.error};
}

TEST(ScannerTool, ScanGetImports) {
    struct Case {
        const char* text;
        const char* extension;
        ordered_json imports;
    };
    // Each case expects the import list for its syntax. Imports inside a comment are skipped,
    // `url()` with a scheme is left out, and `url("c.css") screen` yields only the path.
    const Case cases[] = {
        {"@import \"a\", \"b\";", "scss", {"a", ", ", "b"}},
        {"@import a, \"b\"\n@import \"c\";", "sass", {"a", "b", "c;"}},
        {"@import url(\"c.css\") screen;", "css", {"c.css"}},
        {"/* @import \"z\"; */\n@import \"y\";", "scss", {"y"}},
        {"@import url(http://x.com/a.css);\n@import \"b\";", "css", {"b"}},
    };
    // Each case's text goes to the tool on standard input, with its extension as the last
    // argument.
    for (const auto& c : cases) EXPECT_EQ(tool({"scan", "getImports", c.extension}, c.text).json, c.imports) << c.text;
}

TEST(ScannerTool, GlobImports) {
    const std::string source = (kFixtures / "glob/s.scss").string();
    // `--glob-reply` supplies the engine's answer. Here the names are trimmed, "b.css" is dropped
    // from the rewritten import, and `calls` records the folder and pattern that were asked for.
    auto expanded = tool({"globimports", source, "--glob-reply", " a.scss , b.css , c.sass "});
    EXPECT_EQ(expanded.json["text"], "@import \"vars\", \"a.scss\",\"c.sass\";\n");
    EXPECT_EQ(expanded.json["calls"],
              (ordered_json{{{"folder", (kFixtures / "glob").string()}, {"pattern", "parts/*"}}}));

    // That reply stands for a failed glob. The import is left with nothing in its place, and
    // "Globbing Error" goes to the log.
    auto failed = tool({"globimports", source, "--glob-reply", "vantrel-globbing-error"});
    EXPECT_EQ(failed.json["text"], "@import \"vars\", ;\n");
    EXPECT_NE(failed.log.find("Globbing Error\n"), std::string::npos) << failed.log;

}

// The real engine needs its script among the tool resources. Without it, the test is skipped.
TEST(ScannerTool, GlobImportsThroughTheGlobbingEngine) {
    if (!fs::exists(ToolResources::folder("gems") / "vantrel_globbing/vantrel-globbing.rb"))
        GTEST_SKIP() << "waits for the globbing script";
    // The process id keeps concurrent runs apart. Any folder left by an earlier run is removed
    // first.
    const fs::path project = fs::temp_directory_path() / ("vantrel-glob-" + std::to_string(::getpid()));
    fs::remove_all(project);
    fs::create_directories(project / "parts");
    fs::copy(kFixtures / "glob/s.scss", project / "s.scss");
    // Empty files: only their names matter to the glob. The engine's reply is sorted and leaves
    // out "c.css".
    for (const char* name : {"parts/_b.scss", "parts/_a.scss", "parts/c.css"}) std::ofstream(project / name) << "";

    auto expanded = tool({"globimports", (project / "s.scss").string()});
    EXPECT_EQ(expanded.json["text"], "@import \"vars\", \"parts/_a.scss\",\"parts/_b.scss\";\n");
    EXPECT_EQ(expanded.log.find("not built yet"), std::string::npos) << expanded.log;
    EXPECT_EQ(expanded.log.find("Globbing Error"), std::string::npos) << expanded.log;
    fs::remove_all(project);
}

TEST(ScannerTool, JoinCss) {
    const fs::path project = fs::temp_directory_path() / ("vantrel-join-" + std::to_string(::getpid()));
    fs::remove_all(project);
    // A copy, so that removing `_base.css` below leaves the fixtures unchanged.
    fs::copy(kFixtures / "join", project, fs::copy_options::recursive);
    const std::string source = (project / "css/all.van.css").string();

    auto joined = tool({"join", source, "css", project.string()});
    // "theme.less" is not CSS, so it only becomes a comment in the text. `error` stays empty.
    EXPECT_EQ(joined.json["text"], "p{margin:0}\n/* Sorry css files only: theme.less not imported */\n");
    EXPECT_EQ(joined.json["error"], "");

    fs::remove(project / "css/_base.css");
    // With `_base.css` gone, its place becomes a comment, and `error` names only the missing file.
    auto missing = tool({"join", source, "css", project.string()});
    EXPECT_EQ(missing.json["text"],
              "/* File does not exist: _base.css not imported */\n/* Sorry css files only: theme.less not imported */\n");
    EXPECT_EQ(missing.json["error"], "File does not exist: _base.css");
    fs::remove_all(project);
}

TEST(ScannerTool, JoinJs) {
    // ../../outside.js exists beside the fixture project, outside it: it counts as missing.
    ASSERT_TRUE(fs::exists(kFixtures / "outside.js"));
    const fs::path project = kFixtures / "join";
    // Read in place, since this run changes nothing in the fixture.
    auto joined = tool({"join", (project / "js/all.van.js").string(), "js", project.string()});
    EXPECT_EQ(joined.json["text"],
              "//\n"
              "u(\"$1\", \"\\\\\");\n@import \"lib/jquery.min\";\n\n"
              "jq();\n"
              "/* File does not exist: ../../outside.js not imported */\n");
    EXPECT_EQ(joined.json["error"], "File does not exist: ../../outside.js");
}

TEST(ScannerTool, ToDos) {
    const std::string page = (kFixtures / "todos/page.liquid").string();
    EXPECT_EQ(tool({"todos", "view", page}).json,
              (ordered_json{{{"file", page}, {"message", "fix header - Line 3"}, {"custom", false}},
                            {{"file", page}, {"message", "a - Line 5"}, {"custom", false}},
                            {{"file", page}, {"message", "b - Line 5"}, {"custom", false}}}));

    const std::string notes = (kFixtures / "todos/notes.txt").string();
    EXPECT_EQ(tool({"todos", "custom", notes, "FIXME"}).json,
              (ordered_json{{{"file", notes}, {"message", "FIXME - Line 2"}, {"custom", true}}}));

    // This pattern backtracks endlessly on that file. It must give no entries and one log line,
    // within the run's 60-second limit.
    auto slow = tool({"todos", "custom", (kFixtures / "todos/slow.txt").string(), "(a+)+$"});
    EXPECT_EQ(slow.json, ordered_json::array());
    EXPECT_EQ(std::count(slow.log.begin(), slow.log.end(), '\n'), 1) << slow.log;

    // An invalid pattern still ends with exit code 0 and an empty list.
    auto invalid = tool({"todos", "custom", notes, "("});
    EXPECT_EQ(invalid.json, ordered_json::array());
}

}  // namespace
}  // namespace vantrel
