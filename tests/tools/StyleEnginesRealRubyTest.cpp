// The Ruby style engines with the real system Ruby and the runner scripts among the resources.
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "core/Json.h"
#include "platform/ToolResources.h"
#include "tools/CompassBinEngine.h"
#include "tools/GlobbingEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Fixture for tests that run the real system Ruby. SetUp skips the test unless all three runner
// scripts exist in the gems resource folder, and only then makes a work folder.
class StyleEnginesRealRuby : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* script : {"sass_runner.rb", "compass-1.0.1/bin/compass", "vantrel_globbing/vantrel-globbing.rb"}) {
            if (!fs::exists(ToolResources::folder("gems") / script)) GTEST_SKIP() << "waits for the runner " << script;
        }
        work = makeWorkFolder();
        // The environment guard is held by pointer so it is created only after the skip check and
        // destroyed in TearDown before the folder is removed. Its single entry holds nullopt for
        // VANTREL_SYSTEM_RUBY, so no override of that variable applies.
        env.reset(new ScopedEnvironment{{"VANTREL_SYSTEM_RUBY", std::nullopt}});
    }
    void TearDown() override {
        env.reset();
        // When SetUp skipped the test, work is still empty, so nothing is removed.
        if (!work.empty()) fs::remove_all(work);
    }
    std::string path(const char* name) const { return (work / name).string(); }

    // Compiles sass/site.scss in the work folder to css/site.css with the given sassOptions. The
    // root ends in a slash.
    CompileResult sass(const ordered_json& options) {
        SassBinEngine::Call call;
        call.source = path("sass/site.scss");
        call.format = "scss";
        call.outputCssPath = path("css/site.css");
        call.root = work.string() + "/";
        call.sassOptions = options;
        return SassBinEngine().compile(call);
    }

    // vantrel-tool's answer as JSON.
    static ordered_json tool(const std::vector<std::string>& arguments) {
        // Compass runs over a whole project, hence the sixty-second limit. If the output is not
        // JSON, the test records a failure and gets an empty JSON value, so the caller's field
        // checks fail instead of crashing.
        ToolRunOptions options;
        options.timeout = std::chrono::seconds(60);
        ToolRun run = runTool(std::string(VANTREL_TEST_BINARY_DIR) + "/vantrel-tool", arguments, "vantrel-tool", options);
        auto parsed = json::parse(run.output);
        EXPECT_TRUE(parsed.value) << run.output << run.error;
        return parsed.value.value_or(ordered_json());
    }

    fs::path work;
    std::unique_ptr<ScopedEnvironment> env;
};

}  // namespace

TEST_F(StyleEnginesRealRuby, RubySassCompilesWarnsQuietlyAndWritesTheMap) {
    writeFile(work / "sass/site.scss", "$c: red; .a { color: $c; @warn \"w\"; }\n");
    auto plain = sass(ordered_json::object());
    EXPECT_TRUE(plain.succeeded()) << plain.exception;
    EXPECT_NE(plain.output.find("color: red"), std::string::npos) << plain.output;
    // Without the sourceMap option, no map file appears.
    EXPECT_FALSE(fs::exists(work / "css/site.css.map"));

    auto mapped = sass({{"sourceMap", true}});
    EXPECT_TRUE(mapped.succeeded()) << mapped.exception;
    EXPECT_TRUE(fs::exists(work / "css/site.css.map"));

    // The map's place a link out of the project or to a source: the map is not written through
    // it, the link stays, and the CSS is compiled.
    writeFile(work / "sass/_brand.scss", "$brand: teal;\n");
    // The outside file sits beside the work folder, not inside it, so a link to it leads out of
    // the project.
    const fs::path outside = work.parent_path() / (work.filename().string() + "-outside.txt");
    writeFile(outside, "the user's");
    // Each pass replaces the map with a link, once to a project source and once to the outside
    // file. The compile must succeed and leave the link in place, and both targets must keep their
    // text, as checked after the loop.
    for (const fs::path& leadsTo : {work / "sass/_brand.scss", outside}) {
        fs::remove(work / "css/site.css.map");
        fs::create_symlink(leadsTo, work / "css/site.css.map");
        auto linked = sass({{"sourceMap", true}});
        EXPECT_TRUE(linked.succeeded()) << linked.exception;
        EXPECT_TRUE(fs::is_symlink(work / "css/site.css.map")) << leadsTo;
    }
    EXPECT_EQ(readFile(work / "sass/_brand.scss"), "$brand: teal;\n");
    EXPECT_EQ(readFile(outside), "the user's");
    fs::remove(outside);

    // An unclosed block makes the compile fail. The runner's marker must be stripped from the
    // message the engine returns, and the failure names the source.
    writeFile(work / "sass/site.scss", "a {");
    auto failed = sass(ordered_json::object());
    EXPECT_NE(failed.exception.find("Invalid CSS after"), std::string::npos) << failed.exception;
    EXPECT_EQ(failed.exception.find(kSassRunnerMarker), std::string::npos) << failed.exception;
    EXPECT_EQ(failed.filePath, path("sass/site.scss"));
}

// The parts are written in reverse name order, so finding p1 before p2 shows the import expands in
// name order rather than in the order the files were written.
TEST_F(StyleEnginesRealRuby, RubySassExpandsGlobImportsInOrder) {
    writeFile(work / "sass/parts/_p2.scss", ".p2 { b: 2; }\n");
    writeFile(work / "sass/parts/_p1.scss", ".p1 { a: 1; }\n");
    writeFile(work / "sass/site.scss", "@import \"parts/*\";\n");
    auto result = sass({{"globbing", true}});
    ASSERT_TRUE(result.succeeded()) << result.exception;
    const size_t p1 = result.output.find(".p1"), p2 = result.output.find(".p2");
    ASSERT_NE(p1, std::string::npos) << result.output;
    ASSERT_NE(p2, std::string::npos) << result.output;
    EXPECT_LT(p1, p2);
}

// Each file would write MARK if Ruby loaded it. The names match libraries the runner or Ruby
// itself requires, placed beside the source where a load path holding the project's folder would
// find them.
TEST_F(StyleEnginesRealRuby, RubyFilesBesideTheSourceNeverLoad) {
    const std::string mark = path("MARK");
    for (const char* name : {"sass/rubygems.rb", "sass/sass.rb", "sass/did_you_mean.rb", "sass/error_highlight.rb"})
        writeFile(work / name, "File.write(" + json::dump(mark) + ", 'loaded')\n");
    writeFile(work / "sass/site.scss", ".a { color: red; }\n");
    EXPECT_TRUE(sass(ordered_json::object()).succeeded());
    EXPECT_FALSE(fs::exists(mark));
}

// The copied project's config.rb gets a line that would create MARK if it ran as Ruby. The compass
// tool must compile the project without running that line.
TEST_F(StyleEnginesRealRuby, CompassCompilesTheStaleSourcesOfAProject) {
    const fs::path project = work / "C";
    fs::copy(fs::path(VANTREL_FIXTURES) / "compass", project, fs::copy_options::recursive);
    const fs::path mark = project / "MARK";
    std::string config = readFile(project / ".compass/config.rb");
    writeFile(project / ".compass/config.rb", config + "\nsystem(\"touch " + mark.string() + "\")\n");

    // First run: site.scss compiles with Compass's vendor prefixes, the partial makes no CSS, and
    // bad.scss fails with its project-relative path and message.
    auto first = tool({"compass", project.string()});
    EXPECT_NE(readFile(project / "css/site.css").find("-webkit-border-radius: 4px"), std::string::npos);
    EXPECT_FALSE(fs::exists(project / "css/_part.css"));
    EXPECT_FALSE(fs::exists(project / "css/bad.css"));
    EXPECT_EQ(first["filePath"], "sass/bad.scss");
    EXPECT_EQ(first["exception"], "Line 1: Undefined variable: \"$x\".");
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_FALSE(fs::exists(project / "MARK"));

    writeFile(project / "sass/bad.scss", ".b { color: red; }\n");
    auto fixed = tool({"compass", project.string()});
    EXPECT_EQ(fixed["exception"], "");
    ASSERT_TRUE(fs::exists(project / "css/bad.css"));

    // Nothing is stale now: the next run writes nothing.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* css : {"css/site.css", "css/bad.css"}) fs::last_write_time(project / css, past);
    // Sources older than their CSS.
    for (const char* scss : {"sass/site.scss", "sass/bad.scss", "sass/_part.scss"})
        fs::last_write_time(project / scss, past - std::chrono::hours(1));
    EXPECT_EQ(tool({"compass", project.string()})["exception"], "");
    for (const char* css : {"css/site.css", "css/bad.css"}) EXPECT_EQ(fs::last_write_time(project / css), past) << css;

    // A new stylesheet is newer than everything, so it compiles and fails on the image helper,
    // which the error names.
    writeFile(project / "sass/img.scss", ".i { background: image-url(\"a.png\"); }\n");
    auto image = tool({"compass", project.string()});
    EXPECT_EQ(image["filePath"], "sass/img.scss");
    EXPECT_NE(image["exception"].get<std::string>().find("image-url"), std::string::npos) << image;
}

TEST_F(StyleEnginesRealRuby, CompassUnderAUserRubyWithoutCompassSaysSo) {
    writeFile(work / ".compass/config.rb", "css_dir = \"css\"\nsass_dir = \"sass\"\n");
    // The project has only a config.rb. The check looks only at the fixed start of the error, not
    // at the path that follows it.
    auto result = CompassBinEngine().run(work.string(), "/usr", "", true, "");
    EXPECT_EQ(result.exception.rfind("Compass could not be loaded by ", 0), 0u) << result.exception;
}

// Folders are left out and matches come back sorted and comma-joined. A leading slash in the
// pattern still means the given folder, and no match gives kGlobbingError. Through the tool
// binary, the same list appears under answer.
TEST_F(StyleEnginesRealRuby, GlobbingListsTheMatchingFiles) {
    writeFile(work / "parts/_b.scss", "");
    writeFile(work / "parts/_a.scss", "");
    writeFile(work / "parts/c.css", "");
    fs::create_directories(work / "parts/folder");
    EXPECT_EQ(GlobbingEngine().run(work.string(), "parts/*"), "parts/_a.scss,parts/_b.scss,parts/c.css");
    EXPECT_EQ(GlobbingEngine().run(work.string(), "/parts/_a*"), "parts/_a.scss");
    EXPECT_EQ(GlobbingEngine().run(work.string(), "none/*"), kGlobbingError);
    EXPECT_EQ(tool({"glob", work.string(), "parts/*.css"})["answer"], "parts/c.css");
}
