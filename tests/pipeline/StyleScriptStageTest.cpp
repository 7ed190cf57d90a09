// Joins, prefixing, minified copies and lint reports through real passes over a temporary
// project, with recording tool doubles: what each list does in a start-up pass and in change
// passes, what failures leave on disk and report, and the output paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "CompileTestSupport.h"
#include "WatcherTestSupport.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/ReportLines.h"
#include "pipeline/StyleScriptStage.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// joinOutput turns a ".van.<kind>" source into its output path. It replaces every marker in any
// letter case, anywhere below the project root, with "." plus the kind in lower case. For example,
// "a.van.css.Van.Css" becomes "a.css.css". With an output folder, only the file name goes into
// root plus folder, and "" means root. A folder outside the project gives nullopt.
TEST(JoinPaths, OutputsReplaceEveryMarkerAndKeepOnlyTheNameInAFolder) {
    const std::string r = "/p/";
    struct Case {
        std::string source;
        std::optional<std::string> folder;
        std::string kind;
        std::optional<std::string> expected;
    } cases[] = {
        {"/p/css/all.van.css", std::nullopt, "css", "/p/css/all.css"},
        {"/p/css/ALL.VAN.CSS", std::nullopt, "css", "/p/css/ALL.css"},
        {"/p/css/a.van.css.Van.Css", std::nullopt, "css", "/p/css/a.css.css"},
        {"/p/x.van.css/all.van.css", std::nullopt, "css", "/p/x.css/all.css"},  // the whole path
        {"/p/x.van.css/all.van.css", std::string("css/build"), "css", "/p/css/build/all.css"},
        {"/p/css/all.van.css", std::string(""), "css", "/p/all.css"},  // "" is the project folder
        {"/p/css/all.van.css", std::string("../out"), "css", std::nullopt},
        {"/p/js/all.van.js", std::nullopt, "js", "/p/js/all.js"},
        {"/p/js/lib.VAN.js", std::string("js/build/"), "js", "/p/js/build/lib.js"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compileStage::joinOutput(r, c.source, c.folder, c.kind), c.expected) << c.source;
    // A project folder named with the marker keeps its name.
    EXPECT_EQ(compileStage::joinOutput("/u/site.van.css/", "/u/site.van.css/css/all.van.css", std::nullopt, "css"),
              "/u/site.van.css/css/all.css");
}

// Only the last extension is replaced by ".debug.js". A dot in a folder name or at the start of a
// hidden name does not count as an extension, so ".debug.js" is appended in those cases.
TEST(JoinPaths, LintReportsReplaceTheLastExtension) {
    struct Case {
        std::string script, report;
    } cases[] = {
        {"/p/js/app.js", "/p/js/app.debug.js"},
        {"/p/js/all.van.js", "/p/js/all.van.debug.js"},
        {"/p/js.d/app", "/p/js.d/app.debug.js"},
        {"/p/js/.hidden", "/p/js/.hidden.debug.js"},
    };
    for (const auto& c : cases) EXPECT_EQ(compileStage::lintReportPath(c.script), c.report) << c.script;
}

class StyleScriptStage : public WatcherFixture {
protected:
    void SetUp() override {
        WatcherFixture::SetUp();
        // Both folders are preprocessor locations, prefixing is active with two browser entries,
        // and scripts are linted.
        config.update([](ConfigValues& v) {
            v.preprocessorLocations = std::vector<std::string>{"css", "js"};
            v.autoPrefixer = {{"active", true}, {"browsers", {"last 2 versions", "ie 8"}}};
            v.lintScripts = true;
        });
        // The tools answer with what they were given, so that outputs show their source.
        engines.replies["cleancss"] = [](auto& args) { return RecordingCompileEngines::giving("min:" + readFile(args[0])); };
        // Because both minifiers give "min:" plus their input, each copy can be compared with the
        // exact text it was made from.
        engines.replies["uglify"] = [](auto& args) { return RecordingCompileEngines::giving("min:" + readFile(args[0])); };
    }
    void touch(const std::string& path, int secondsAhead = 2) {
        // The file's date moves relative to its own current date, not to the clock.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(secondsAhead));
    }
    StatusReport startUp() {
        // Setting up the event listener starts the start-up pass, and its result is returned.
        watcher->setupEventListener(config);
        return finalReport();
    }
    // Starts watching, dates every file ten seconds back (so that a file written next is newer
    // whatever the clock's grain), lets a pass take in those dates (a date that goes back is a
    // change) and what it wrote, and forgets the tool runs so far.
    void settled() {
        startUp();
        const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(10);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) fs::last_write_time(entry.path(), past);
        change(rootNoSlash());
        change(rootNoSlash());
        // The tool calls and refreshes from start-up and settling are dropped, so later checks see
        // only the test's own saves.
        engines.clear();
        seenRefreshes();
    }
    StatusReport change(const std::string& folder) {
        // The reports are cleared first, so that finalReports(1) waits for this pass alone.
        reset();
        stream().inject({{folder, 0}});
        return finalReport();
    }
    // Saves a file: new text, dated ahead of everything the last pass saw.
    StatusReport save(const std::string& relative, const std::string& text) {
        const std::string path = write(relative, text);
        // Five seconds ahead puts the file past the dates settled() gave and past any two-second
        // touch.
        touch(path, 5);
        return change(fs::path(path).parent_path().string());
    }
    StatusReport finalReport() {
        EXPECT_TRUE(finalReports(1));
        // Working reports have status "100", so the last other report is the pass's result. An
        // empty report is returned if none is found.
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->status != "100") return *it;
        return {};
    }
    // The files a tool was run on, relative to the project, sorted.
    std::vector<std::string> ranOn(const std::string& tool, size_t argument = 0) {
        std::vector<std::string> out;
        // The argument index picks which argument holds the file, since the prefix tool takes it
        // at index 1. The project root is cut off the front.
        for (const auto& call : engines.callsOf(tool)) out.push_back(call.args[argument].substr(root.size()));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> todos(const StatusReport& report) {
        std::vector<std::string> out;
        // The to-dos are sorted because the tests check only membership, not collection order.
        for (const auto& todo : report.todos) out.push_back(todo.file.substr(root.size()) + ": " + todo.message);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> issues(const StatusReport& report) {
        std::vector<std::string> out;
        // Issues keep their report order in the "issue (type) path: message" form.
        for (const auto& issue : report.compileErrors) out.push_back(reportLines::issueLogLine(issue));
        return out;
    }
    std::vector<std::string> activity() {
        // Activity lines are copied under host.recorded, so the copy is never taken while the
        // vector is being changed.
        std::lock_guard lock(host.recorded);
        return host.activityLines;
    }
};

TEST_F(StyleScriptStage, TheStartUpPassJoinsPrefixesAndMinifiesInsideTheLocations) {
    write("css/all.van.css", "@import \"base\";\n@import \"theme.less\";\n/* TODO: drop me */\n");
    write("css/_base.css", "p{margin:0}\n/* TODO: tidy */\n");
    // The upper-case marker still makes a join, whose output is Print.css.
    write("css/Print.VAN.CSS", "@import \"base\";");
    write("css/site.css", "a { display: flex; }");
    // This stylesheet lies outside both locations.
    write("other/x.css", "a { display: flex; }");
    write("js/app.js", "function add(a, b) { return a + b; }");
    // "util" resolves to the partial _util.js, while "extra.js" is named in full.
    write("js/all.van.js", "@import \"util\";\n@import \"extra.js\";\n");
    write("js/_util.js", "var util = 1;");
    write("js/extra.js", "var extra = 2;");

    auto report = startUp();
    EXPECT_EQ(issues(report), std::vector<std::string>{});

    const std::string all = readFile(root + "css/all.css");
    EXPECT_NE(all.find("p{margin:0}"), std::string::npos);
    EXPECT_NE(all.find("/* Sorry css files only: theme.less not imported */"), std::string::npos);
    EXPECT_EQ(all.find("TODO"), std::string::npos);
    EXPECT_EQ(readFile(root + "css/Print.css"), "p{margin:0}\n\n");
    // Each import's text is followed by the line break of its @import line.
    EXPECT_EQ(readFile(root + "js/all.js"), "var util = 1;\nvar extra = 2;\n");
    // The minified copy holds the joined file's final text.
    EXPECT_EQ(readFile(root + "css/all.min.css"), "min:" + all);
    EXPECT_EQ(readFile(root + "js/all.min.js"), "min:var util = 1;\nvar extra = 2;\n");
    EXPECT_TRUE(fs::exists(root + "js/app.min.js"));
    EXPECT_TRUE(fs::exists(root + "css/site.min.css"));

    // Prefixing and minifying stay inside the locations; nothing is linted in a full pass.
    EXPECT_EQ(ranOn("prefix", 1), (std::vector<std::string>{"css/Print.css", "css/all.css", "css/site.css"}));
    EXPECT_EQ(ranOn("base64"), (std::vector<std::string>{"css/Print.css", "css/all.css", "css/site.css"}));
    EXPECT_FALSE(fs::exists(root + "other/x.min.css"));
    // A start-up pass runs no lint at all.
    EXPECT_TRUE(engines.callsOf("jslint").empty());
    EXPECT_TRUE(has(activity(), "Compressed: site.css to site.min.css"));
    EXPECT_TRUE(has(activity(), "Compressed: all.js to all.min.js"));

    EXPECT_TRUE(has(todos(report), "css/all.van.css: drop me - Line 3"));
    EXPECT_TRUE(has(todos(report), "css/_base.css: tidy - Line 2"));
    // The outside stylesheet is still collected as processed.
    EXPECT_TRUE(has(relative(report.processedPaths), "other/x.css"));

}

TEST_F(StyleScriptStage, AnUpToDateJoinIsOnlyCollectedAtTheStartAndJoinedOnceItChanges) {
    const std::string source = write("css/plain.van.css", "a{}\n/* TODO: keep */\n");
    startUp();
    EXPECT_EQ(readFile(root + "css/plain.css"), "a{}\n\n");
    const auto joined = fs::last_write_time(root + "css/plain.css") + std::chrono::seconds(5);
    // The output is dated five seconds past its own date, so the next start-up pass finds it up to
    // date.
    fs::last_write_time(root + "css/plain.css", joined);

    engines.clear();
    reset();
    // A second set-up runs a fresh start-up pass over the same files.
    auto again = startUp();
    EXPECT_EQ(fs::last_write_time(root + "css/plain.css"), joined);
    // The up-to-date join is not rewritten, yet its source's to-dos are still collected.
    EXPECT_TRUE(has(todos(again), "css/plain.van.css: keep - Line 2"));
    EXPECT_TRUE(has(relative(again.processedPaths), "css/plain.van.css"));

    // A change seen after the start is joined whatever the output's date.
    write("css/plain.van.css", "b{}\n");
    // The source is dated a second ahead, so the change pass sees it as changed.
    touch(source, 1);
    change(root + "css");
    EXPECT_EQ(readFile(root + "css/plain.css"), "b{}\n");
}

TEST_F(StyleScriptStage, AMissingOrOutsideImportIsOneIssueAndTheJoinIsStillWritten) {
    write("css/_base.css", "p{margin:0}");
    TempFolder outside;  // a real stylesheet beside the project, named by a relative import
    const std::string name = outside.path().filename().string();
    // The path starts with "..", so this file lies beside the temporary folder rather than inside
    // it.
    outside.write("../" + name + ".css", "secret{}");
    const std::string source = write("css/all.van.css", "@import \"base\";\n@import \"gone\";\n@import \"../../" + name + ".css\";\n");
    auto report = startUp();
    // The file outside is removed by hand once the pass is over.
    fs::remove(outside.path().parent_path() / (name + ".css"));

    // Only the import that climbs out of the project is an issue. The missing "gone" leaves just a
    // comment in the output.
    ASSERT_EQ(report.compileErrors.size(), 1u);
    EXPECT_EQ(issues(report)[0], "issue (Van) " + source + ": File does not exist: ../../" + name + ".css");
    const std::string joined = readFile(root + "css/all.css");
    EXPECT_NE(joined.find("p{margin:0}"), std::string::npos);
    // The missing import is named by the partial file it was looked up as, with "_" and ".css".
    EXPECT_NE(joined.find("/* File does not exist: _gone.css not imported */"), std::string::npos);
    // The outside file's text never enters the join.
    EXPECT_EQ(joined.find("secret"), std::string::npos);
    EXPECT_TRUE(has(relative(report.processedPaths), "css/all.van.css"));
}

TEST_F(StyleScriptStage, MinifierFailuresDeleteTheOldCopyAndOnlyScriptsAlwaysReport) {
    write("css/empty.css", "/* nothing */");
    write("css/broken.css", "a{");
    write("js/notes.js", "/* nothing */");
    write("css/empty.min.css", "old");
    write("js/notes.min.js", "old");
    // The minifier fails for broken.css and gives empty output for every other stylesheet.
    engines.replies["cleancss"] = [](auto& args) {
        auto r = args[0].ends_with("broken.css") ? RecordingCompileEngines::failing("Invalid character(s)")
                                                 : RecordingCompileEngines::giving("");
        r.filePath = args[0];
        return r;
    };
    engines.replies["uglify"] = [](auto&) { return RecordingCompileEngines::giving(""); };
    // Both old copies are dated five seconds before their sources, so they count as out of date
    // and are made again.
    fs::last_write_time(root + "css/empty.min.css", fs::last_write_time(root + "css/empty.css") - std::chrono::seconds(5));
    fs::last_write_time(root + "js/notes.min.js", fs::last_write_time(root + "js/notes.js") - std::chrono::seconds(5));

    auto report = startUp();
    // An empty minified result removes the old copy instead of leaving stale text.
    EXPECT_FALSE(fs::exists(root + "css/empty.min.css"));
    EXPECT_FALSE(fs::exists(root + "css/broken.min.css"));
    EXPECT_FALSE(fs::exists(root + "js/notes.min.js"));
    auto lines = issues(report);
    std::sort(lines.begin(), lines.end());
    // The empty stylesheet copy raises no issue, while the empty script copy does. The lines are
    // sorted because the two issues come in no fixed order.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "issue (error) " + root + "css/broken.css: Invalid character(s)",
                         "issue (js) " + root +
                             "js/notes.js: The file could not be minifed due to an error, please check your script.",
                     }));
}

TEST_F(StyleScriptStage, PrefixFailuresAreIssuesAndTheStylesheetKeepsItsText) {
    // The start-up pass runs before site.css exists, so only the save below meets it.
    startUp();
    engines.replies["prefix"] = [this](auto&) {
        auto r = RecordingCompileEngines::failing(root + "css/site.css:1:1: Unclosed block");
        return r;
    };
    auto report = save("css/site.css", "a { color: red");
    ASSERT_EQ(report.compileErrors.size(), 1u);
    EXPECT_EQ(report.compileErrors[0].filePath, root + "css/site.css");
    EXPECT_TRUE(issues(report)[0].ends_with("css/site.css:1:1: Unclosed block"));
    // When prefixing fails, the stylesheet is not rewritten.
    EXPECT_EQ(readFile(root + "css/site.css"), "a { color: red");
}

TEST_F(StyleScriptStage, ASavedStylesheetIsPrefixedMinifiedAndSwappedOnce) {
    write("css/site.css", "a { display: flex; }");
    write("other/x.css", "a { display: flex; }");
    settled();
    // Prefixing appends a marker to the file it is given, so the rewritten stylesheet shows it
    // went through the prefix tool.
    engines.replies["prefix"] = [](auto& args) {
        return RecordingCompileEngines::giving(readFile(args[1]) + "/* prefixed */");
    };

    auto report = save("css/site.css", "a { display: flex; color: red }");
    EXPECT_EQ(readFile(root + "css/site.css"), "a { display: flex; color: red }/* prefixed */");
    // The copy is minified from the prefixed text, not from the saved text.
    EXPECT_EQ(readFile(root + "css/site.min.css"), "min:a { display: flex; color: red }/* prefixed */");
    // The only refresh is the minified copy.
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{"css/site.min.css"});
    EXPECT_TRUE(has(activity(), "Compressed: site.css to site.min.css"));

    // The prefixed file and its copy start no further work.
    engines.clear();
    // The pass's own rewrite of site.css and the new copy are not taken as changes.
    change(root + "css");
    EXPECT_TRUE(engines.calls().empty());
    EXPECT_TRUE(seenRefreshes().empty());

    // A plain stylesheet outside every location is only collected.
    report = save("other/x.css", "b{}");
    EXPECT_TRUE(engines.calls().empty());
    EXPECT_TRUE(has(relative(report.processedPaths), "other/x.css"));
    EXPECT_FALSE(fs::exists(root + "other/x.min.css"));
}

TEST_F(StyleScriptStage, ChangedScriptsGetLintReportsThatAreNeverLintedOrMinifiedThemselves) {
    write("js/app.js", "function add(a, b) { return a + b; }");
    write("js/all.van.js", "@import \"util\";\n");
    write("js/_util.js", "var util = 1;");
    write("js/solo.van.js", "var solo = 1");
    settled();
    // The lint output is written as the script's report.
    engines.replies["jslint"] = [](auto& args) {
        return RecordingCompileEngines::giving(args[0] + ": line 1, col 37, Missing semicolon.\n");
    };

    save("js/app.js", "function add(a, b) { return a + b }");
    EXPECT_EQ(ranOn("jslint"), std::vector<std::string>{"js/app.js"});
    EXPECT_EQ(readFile(root + "js/app.debug.js"), root + "js/app.js: line 1, col 37, Missing semicolon.\n");
    // Only the changed script is minified, not its new report.
    EXPECT_EQ(ranOn("uglify"), std::vector<std::string>{"js/app.js"});

    // A clean lint keeps the report; the report itself is no change.
    engines.clear();
    engines.replies["jslint"] = [](auto&) { return RecordingCompileEngines::giving(""); };
    save("js/app.js", "function add(a, b) { return a + b; }");
    // An empty lint result leaves the earlier report in place.
    EXPECT_EQ(readFile(root + "js/app.debug.js"), root + "js/app.js: line 1, col 37, Missing semicolon.\n");
    engines.clear();
    change(root + "js");
    EXPECT_TRUE(engines.calls().empty());

    // A changed report is neither linted nor minified.
    save("js/app.debug.js", "edited");
    EXPECT_TRUE(engines.calls().empty());
    EXPECT_FALSE(fs::exists(root + "js/app.debug.min.js"));

    // A join source is not linted as a changed file but as the target of a changed import.
    engines.replies["jslint"] = [](auto&) { return RecordingCompileEngines::giving("x: line 1, Bad"); };
    // A join source is not linted when it changes. Its output equals its text because it has no
    // imports.
    save("js/solo.van.js", "var solo = 2");
    EXPECT_TRUE(engines.callsOf("jslint").empty());
    EXPECT_EQ(readFile(root + "js/solo.js"), "var solo = 2");
    EXPECT_FALSE(fs::exists(root + "js/solo.van.debug.js"));

    // Changing an import lints the join source that imports it, and its report follows
    // lintReportPath.
    save("js/_util.js", "var util = 3;");
    EXPECT_TRUE(has(ranOn("jslint"), "js/all.van.js"));
    EXPECT_EQ(readFile(root + "js/all.js"), "var util = 3;\n");
    EXPECT_TRUE(fs::exists(root + "js/all.van.debug.js"));
}

TEST_F(StyleScriptStage, ACompassOutputGetsItsBannerOnceAndLeavesTheTable) {
    config.update([](ConfigValues& v) { v.debug = true; });
    const std::string site = write("css/site.css", "h1{}\n");
    const std::string gone = root + "css/gone.css";
    settled();
    bool seed = true;
    // The Compass table is filled just before the stylesheet phase, and read back in image
    // optimisation, which runs after it.
    watcher->setPhase("preprocessor sources", [&](PassState& state) {
        if (!seed) return;
        state.tables.lastCompassFiles[site] = root + "sass/site.scss";
        state.tables.lastCompassFiles[gone] = root + "sass/gone.scss";
    });
    std::map<std::string, std::string> left;
    watcher->setPhase("image optimisation", [&](PassState& state) { left = state.tables.lastCompassFiles; });

    save("css/site.css", "h1{color:red}\n");
    // The banner is added once at the top of the output, and the minified copy carries it.
    EXPECT_EQ(readFile(site), "/* [sass, css, site.css] */\nh1{color:red}\n");
    EXPECT_EQ(readFile(root + "css/site.min.css"), "min:/* [sass, css, site.css] */\nh1{color:red}\n");
    // The entry goes when its file is done; one whose file is not in the lists stays.
    EXPECT_FALSE(left.contains(site));
    EXPECT_TRUE(left.contains(gone));

    // The table is no longer filled, so the next pass cannot meet site.css as a Compass output
    // again.
    seed = false;
    engines.clear();
    change(root + "css");
    EXPECT_TRUE(engines.callsOf("prefix").empty());  // the rewrite is no change
    // The banner is not doubled.
    EXPECT_EQ(readFile(site), "/* [sass, css, site.css] */\nh1{color:red}\n");
}

TEST_F(StyleScriptStage, OutputFoldersReceiveJoinsAndOutsideOnesReceiveNothing) {
    config.update([](ConfigValues& v) {
        v.preprocessorStyleOutput = "css/build";
        v.preprocessorScriptOutput = "js/build";
    });
    write("css/all.van.css", "a{}");
    write("js/all.van.js", "var a;");
    startUp();
    // The join and its copy go into the output folder, and no output is written beside the source.
    EXPECT_EQ(readFile(root + "css/build/all.css"), "a{}");
    EXPECT_TRUE(fs::exists(root + "css/build/all.min.css"));
    EXPECT_EQ(readFile(root + "js/build/all.js"), "var a;");
    EXPECT_FALSE(fs::exists(root + "css/all.css"));

    TempFolder outside;
    const std::string folder = "../" + outside.path().filename().string();
    // "../" makes the output folder a sibling of the project.
    config.update([&](ConfigValues& v) { v.preprocessorStyleOutput = folder; });
    engines.clear();
    auto report = save("css/all.van.css", "b{}");
    EXPECT_EQ(issues(report), std::vector<std::string>{"issue (Van) " + root + "css/all.van.css: The output folder \"" +
                                                       folder + "\" lies outside the project"});
    // Nothing is written outside, and the refused join is never prefixed.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(outside.path().parent_path() / "all.css"));
    EXPECT_TRUE(engines.callsOf("prefix").empty());
}

TEST_F(StyleScriptStage, AnOutputFolderThatTheJoinMakesIsALocationForItsOutputAtOnce) {
    // "build" is a location that does not exist until the join writes into it.
    config.update([](ConfigValues& v) {
        v.preprocessorLocations = std::vector<std::string>{"css", "build"};
        v.preprocessorStyleOutput = "build";
    });
    write("css/all.van.css", "a{}");
    startUp();
    EXPECT_EQ(readFile(root + "build/all.css"), "a{}");
    // The folder made by the join is already treated as a location in the same pass, so its output
    // is prefixed and minified at once.
    EXPECT_EQ(ranOn("prefix", 1), std::vector<std::string>{"build/all.css"});
    EXPECT_EQ(readFile(root + "build/all.min.css"), "min:a{}");
}

// The join's output folder is made by the write rule's walk: a folder on the way swapped for a
// link out of the project just as the folder is made makes nothing outside, and the join is
// refused with the write rule's issue.
TEST_F(StyleScriptStage, AnOutputFolderSwappedForALinkOutWhileItIsMadeMakesNothingOutside) {
    config.update([](ConfigValues& v) { v.preprocessorStyleOutput = "built/deep"; });
    // "built" already exists, so only "deep" has to be made under it.
    fs::create_directories(root + "built");
    write("css/all.van.css", "a{}");
    TempFolder outside;
    // At the moment the rule let the folder "built/deep" pass, before the walk makes it.
    LinkSwapWhenChecked swap(root + "built", outside.path(), "deep");
    auto report = startUp();
    // The swap is ended before the checks.
    swap.end();
    EXPECT_TRUE(swap.swapped());  // the swap took place
    EXPECT_TRUE(fs::is_empty(outside.path()));
    const auto listed = issues(report);
    ASSERT_EQ(listed.size(), 1u);
    // Only part of the issue text is matched, because the full message includes the path.
    EXPECT_NE(listed[0].find("outside the project: it was not written"), std::string::npos) << listed[0];
}

}  // namespace
}  // namespace vantrel::test
