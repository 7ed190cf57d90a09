// The compile stage through real passes over a temporary project, with recording tool doubles:
// which sources the start-up pass and change passes compile, what they report, the work lists
// they hand on, the simple-mode refresh, and output folders outside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CompileTestSupport.h"
#include "WatcherTestSupport.h"
#include "pipeline/ProjectWatcher.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kPageRefresh;  // the message of a whole-page refresh

// Runs real passes on the WatcherFixture project, with the styles, less and scripts folders as
// locations and libsass chosen. The later phases are swapped for recorders, so a test can read the
// work lists each pass hands on and can make a pass full through deleted.
class CompileStage : public WatcherFixture {
protected:
    void SetUp() override {
        WatcherFixture::SetUp();
        config.update([](ConfigValues& v) {
            v.preprocessorLocations = std::vector<std::string>{"styles", "less", "scripts"};
            v.sass = {{"useLibSass", true}};
        });
        // The later phases record the lists they are handed; the deleted-files phase can be
        // told to find deleted paths.
        watcher->setPhase("stylesheets, scripts and lint reports", [this](PassState& state) {
            std::lock_guard lock(mutex);
            handed.push_back(state.lists);
        });
        // While deleted is empty, this phase leaves the state alone. Otherwise it reports those
        // paths and marks the pass full, which is what leads a full pass to recompile the
        // importers of deleted files.
        watcher->setPhase("deleted files", [this](PassState& state) {
            std::lock_guard lock(mutex);
            if (deleted.empty()) return;
            state.deletedPaths = deleted;
            state.full = true;
        });
    }
    // Moves the date forward from the file's own current date rather than from now, so the next
    // pass sees the file as changed whatever the clock reads.
    void touch(const std::string& path, int secondsAhead = 2) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(secondsAhead));
    }
    StatusReport startUp() {
        // Registering the event listener starts the start-up pass, and finalReport then waits for
        // its report.
        watcher->setupEventListener(config);
        return finalReport();
    }
    StatusReport change(const std::string& folder) {
        // reset and clearing handed come first, so the report and lists that come back belong to
        // this pass alone.
        reset();
        {
            std::lock_guard lock(mutex);
            handed.clear();
        }
        stream().inject({{folder, 0}});
        return finalReport();
    }
    StatusReport finalReport() {
        // Waits for one final report, then walks the reports from newest to oldest and returns the
        // first whose status is not "100". If none is left, an empty report comes back.
        EXPECT_TRUE(finalReports(1));
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->status != "100") return *it;
        return {};
    }
    std::vector<std::string> sources(const std::string& tool) {
        std::vector<std::string> out;
        // Tool arguments hold absolute paths, and cutting root's length leaves the
        // project-relative source. For example, root + "styles/main.scss" gives
        // "styles/main.scss".
        for (const auto& call : engines.callsOf(tool)) out.push_back(call.args[0].substr(root.size()));
        return out;
    }

    std::vector<WorkLists> handed;
    std::vector<std::string> deleted;
};

TEST_F(CompileStage, TheStartUpPassCompilesStaleSourcesAndCollectsToDosOfTheRest) {
    write("styles/main.scss", "@import \"palette\";\nh1 { color: $brand; }\n// TODO: tidy headings\n");
    write("styles/_palette.scss", "$brand: #c0392b;\n// TODO: check contrast\n");
    write("styles/done.scss", "// TODO: done already\n");
    write("styles/done.css", "done");
    // done.css is moved two seconds past its source, so done.scss counts as up to date and is not
    // compiled, yet its to-do is still collected.
    touch(root + "styles/done.css");
    // The hidden .backup folder and legacy, which lies outside every location, are expected to be
    // skipped, which leaves main.scss as libsass's only source.
    write("styles/.backup/old.scss", "h1{}");
    write("legacy/theme.scss", "h1{}");
    write("scripts/app.coffee", "square = (x) -> x * x\n");
    write("scripts/util.bare.coffee", "x = 1\n");
    write("scripts/_shared.coffee", "# TODO: shared\n");

    auto report = startUp();
    EXPECT_EQ(report.status, "200");
    EXPECT_EQ(sources("libsass"), std::vector<std::string>{"styles/main.scss"});
    auto coffee = sources("coffee");
    std::sort(coffee.begin(), coffee.end());
    EXPECT_EQ(coffee, (std::vector<std::string>{"scripts/app.coffee", "scripts/util.bare.coffee"}));
    std::vector<std::string> todoFiles;
    for (const auto& todo : report.todos) todoFiles.push_back(todo.file.substr(root.size()));
    std::sort(todoFiles.begin(), todoFiles.end());
    EXPECT_EQ(todoFiles, (std::vector<std::string>{"styles/_palette.scss", "styles/done.scss", "styles/main.scss"}));
    EXPECT_TRUE(has(relative(report.processedPaths), "styles/_palette.scss"));
    EXPECT_FALSE(fs::exists(root + "scripts/_shared.js"));
    // util.bare.coffee compiles to util.js, because .bare is cut from the output name.
    EXPECT_TRUE(fs::exists(root + "scripts/util.js"));

    // A second start finds every output up to date, the bare script's included.
    engines.clear();
    reset();
    auto again = startUp();
    EXPECT_TRUE(engines.callsOf("libsass").empty());
    EXPECT_TRUE(engines.callsOf("coffee").empty());
    EXPECT_TRUE(again.compileErrors.empty());
}

TEST_F(CompileStage, APartialChangeCompilesItsImporterAndRefreshesItsStylesheet) {
    write("styles/main.scss", "@import \"palette\";\nh1 { color: $brand; }\n");
    const std::string partial = write("styles/_palette.scss", "$brand: #c0392b;\n");
    startUp();
    change(root + "styles");  // the pass that the start-up pass's own writes start
    fs::last_write_time(root + "styles/main.min.css", fs::file_time_type::clock::now() - std::chrono::seconds(10));
    // Drains the refreshes seen so far, so the final check sees only those from the partial's
    // pass.
    seenRefreshes();
    engines.clear();

    write("styles/_palette.scss", "$brand: #2e86c1;\n");
    // Moving the partial's date five seconds ahead makes the rewrite register as a change even
    // when the write lands in the same clock second.
    touch(partial, 5);
    auto report = change(root + "styles");
    // The partial itself is not compiled. Its importer main.scss is, and both names appear in
    // processedPaths.
    EXPECT_EQ(sources("libsass"), std::vector<std::string>{"styles/main.scss"});
    EXPECT_TRUE(has(relative(report.processedPaths), "styles/_palette.scss"));
    EXPECT_TRUE(has(relative(report.processedPaths), "styles/main.scss"));
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{"styles/main.min.css"});
}

TEST_F(CompileStage, EachGlobImportIsExpandedOncePerPassForEveryImporter) {
    host.globs.reply = "parts/_grid.scss";
    write("styles/a.scss", "@import \"parts/*\";\nh1{}\n");
    write("styles/b.scss", "@import 'parts/*';\nh2{}\n");
    // From styles/nested, the reply names a file that is not there. So c.scss does not import the
    // touched partial and, as checked below, is not recompiled.
    write("styles/nested/c.scss", "@import \"parts/*\";\nh3{}\n");
    const std::string partial = write("styles/parts/_grid.scss", "$cols: 12;\n");
    startUp();
    change(root + "styles");  // the pass that the start-up pass's own writes start
    engines.clear();
    host.globs.calls.clear();

    // One question for each folder and pattern, the same folder's sources sharing the reply.
    touch(partial, 5);
    change(root + "styles");
    auto calls = host.globs.calls;
    std::sort(calls.begin(), calls.end());
    // Two calls are made: one from styles/, shared by a.scss and b.scss, and one from
    // styles/nested. Their first members are those two different folders.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].first, calls[1].first);
    EXPECT_EQ(calls[0].second, "parts/*");
    EXPECT_EQ(calls[1].second, "parts/*");
    auto compiled = sources("libsass");
    std::sort(compiled.begin(), compiled.end());
    EXPECT_EQ(compiled, (std::vector<std::string>{"styles/a.scss", "styles/b.scss"}));

    // The next pass asks again rather than keep an earlier pass's replies.
    host.globs.calls.clear();
    // A further pass with no new touch still asks both questions again.
    change(root + "styles");
    EXPECT_EQ(host.globs.calls.size(), 2u);
}

TEST_F(CompileStage, FailuresBecomeIssuesNamingTheSourceAndTheImportedFile) {
    const std::string site = write("less/site.less", "@import \"_mixins\";\n.box { .rounded(); }\n");
    const std::string mixins = write("less/_mixins.less", ".rounded() { border-radius: @nope; }\n");
    const std::string styl = write("styles/print.styl", "body\n  color black\n");
    // The Less reply names the mixins file as the failing file. The issue carries it as
    // importFilePath, while filePath stays the compiled source.
    engines.replies["less"] = [&](auto&) {
        auto r = RecordingCompileEngines::failing("NameError: variable @nope is undefined");
        r.filePath = mixins;
        return r;
    };
    engines.replies["stylus"] = [](auto&) { return RecordingCompileEngines::failing("ParseError"); };
    auto report = startUp();
    EXPECT_EQ(report.status, "500");
    // The test expects the Less issue before the Stylus one, checking them by index.
    ASSERT_EQ(report.compileErrors.size(), 2u);
    EXPECT_EQ(report.compileErrors[0].type, "Less");
    EXPECT_EQ(report.compileErrors[0].filePath, site);
    EXPECT_EQ(report.compileErrors[0].importFilePath, mixins);
    EXPECT_EQ(report.compileErrors[1].type, "Stylus");
    EXPECT_EQ(report.compileErrors[1].filePath, styl);
    EXPECT_EQ(report.compileErrors[1].importFilePath, "");
}

TEST_F(CompileStage, ChangedFilesAreSortedIntoTheWorkLists) {
    config.update([](ConfigValues& v) { v.preprocessorLocations = std::vector<std::string>{"styles", "less", "scripts"}; });
    const std::vector<std::string> files = {
        write("styles/x.css", "a{}"),   write("css/plain.css", "a{}"),  write("js/app.js", "x"),
        write("styles/i.png", "png"),   write("img/o.png", "png"),      write("styles/v.svg", "<svg/>"),
        write("styles/p.JPG", "jpg"),   write("styles/x.min.css", "a"), write("old/main.scss", "h1{}"),
        write("styles/all.van.js", ""), write("scripts/a.coffee", "x"), write("legacy/b.coffee", "x"),
    };
    startUp();
    // The start-up pass hands on exactly one set of lists.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(handed[0].pngImages.empty());  // a full pass queues no image

    // Touching every file makes each one changed for the pass that follows.
    for (const auto& file : files) touch(file);
    change(root + "styles");
    ASSERT_EQ(handed.size(), 1u);
    const auto& lists = handed[0];
    auto rel = [&](const WorkList& list) { return relative(list.items()); };
    auto cssFiles = rel(lists.cssFiles);
    std::sort(cssFiles.begin(), cssFiles.end());
    // Plain CSS is listed whether or not it lies inside a location, while the minified
    // styles/x.min.css is left out.
    EXPECT_EQ(cssFiles, (std::vector<std::string>{"css/plain.css", "styles/x.css"}));
    auto jsFiles = rel(lists.jsFiles);
    std::sort(jsFiles.begin(), jsFiles.end());
    // scripts/a.js is the start-up pass's own output, unchanged since: no change of anyone's.
    EXPECT_EQ(jsFiles, (std::vector<std::string>{"js/app.js", "styles/all.van.js"}));
    // Images are listed only inside a location, so img/o.png is absent, and the upper-case .JPG
    // still counts as a JPEG.
    EXPECT_EQ(rel(lists.pngImages), std::vector<std::string>{"styles/i.png"});
    EXPECT_EQ(rel(lists.jpegImages), std::vector<std::string>{"styles/p.JPG"});
    EXPECT_EQ(rel(lists.svgImages), std::vector<std::string>{"styles/v.svg"});
    // legacy/b.coffee lies outside every location and is not listed.
    EXPECT_EQ(rel(lists.coffeeSources), std::vector<std::string>{"scripts/a.coffee"});
    EXPECT_TRUE(lists.sassSources.empty());  // old/main.scss lies outside every location
}

TEST_F(CompileStage, AFullPassRecompilesTheImportersOfDeletedFiles) {
    const std::string main = write("styles/main.scss", "@import \"gone\";\nh1{}\n");
    const std::string gone = write("styles/_gone.scss", "$x: 1;\n");
    startUp();
    ASSERT_EQ(sources("libsass"), std::vector<std::string>{"styles/main.scss"});
    engines.clear();

    fs::remove(gone);
    // Pushing main.css ten seconds ahead makes it newer than main.scss. After that, only the
    // deleted import can lead the pass to recompile main.scss.
    touch(root + "styles/main.css", 10);  // the output is newer than its source
    {
        std::lock_guard lock(mutex);
        // Set under the mutex that the deleted-files phase reads, before the change pass starts.
        deleted = {gone};
    }
    change(root + "styles");
    EXPECT_EQ(sources("libsass"), std::vector<std::string>{"styles/main.scss"});
    (void)main;
}

TEST_F(CompileStage, AnOutputFolderOutsideTheProjectFailsTheCompile) {
    // "../out" resolves above the project root, and the compile is refused before any tool runs.
    config.update([](ConfigValues& v) { v.preprocessorStyleOutput = "../out"; });
    const std::string main = write("styles/main.scss", "h1{}");
    auto report = startUp();
    EXPECT_TRUE(engines.callsOf("libsass").empty());
    ASSERT_EQ(report.compileErrors.size(), 1u);
    EXPECT_EQ(report.compileErrors[0].type, "Sass");
    EXPECT_EQ(report.compileErrors[0].filePath, main);
    EXPECT_EQ(report.compileErrors[0].exception, "The output folder \"../out\" lies outside the project");
    // root ends in a slash, so the first parent_path drops only that slash and the second reaches
    // the folder that holds the project, where ../out would have been made.
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path().parent_path() / "out"));
}

TEST_F(CompileStage, CompassListsEachToDoOfItsSourcesOnce) {
    config.update([](ConfigValues& v) { v.useCompass = true; });
    // The stale project_path is rewritten by the Compass set-up, which is why the settings file
    // appears in processedPaths.
    write(".compass/config.rb", "project_path = \"/old\"\nsass_dir = \"styles\"\ncss_dir = \"styles\"\n");
    write("styles/main.scss", "// TODO: one\n// TODO: two\n");
    write("styles/other.scss", "// TODO: one\n");
    auto report = startUp();
    // Compass runs once per source. Each to-do still appears once, with its line number in the
    // message, and the duplicate text "one" in other.scss is kept as its own entry.
    EXPECT_EQ(engines.callsOf("compass").size(), 2u);
    std::vector<std::string> messages;
    for (const auto& todo : report.todos) messages.push_back(todo.file.substr(root.size()) + ": " + todo.message);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"styles/main.scss: one - Line 1", "styles/main.scss: two - Line 2",
                                                  "styles/other.scss: one - Line 1"}));
    EXPECT_TRUE(has(relative(report.processedPaths), ".compass/config.rb"));
}

// Runs the same passes with the project type set to "simple".
class SimpleModeRefresh : public CompileStage {
protected:
    void SetUp() override {
        CompileStage::SetUp();
        config.update([](ConfigValues& v) { v.type = "simple"; });
    }
    // Sets a file's date a number of seconds before now, unlike touch, which moves it from the
    // file's own date.
    void at(const std::string& path, int secondsAgo) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }
};

TEST_F(SimpleModeRefresh, ARecentFileOfTheListedTypesRefreshesOnce) {
    config.update([](ConfigValues& v) { v.simpleModeFileTypes = std::vector<std::string>{".php"}; });
    const std::string index = write("index.php", "<?php");
    const std::string other = write("sub/other.php", "<?php");
    const std::string notes = write("notes.txt", "x");
    startUp();
    seenRefreshes();

    // Both files are within a few seconds of now, yet a single refresh covers them.
    at(index, 2);
    at(other, 1);
    change(rootNoSlash());
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{kPageRefresh});

    // Six seconds back is too old to count, and notes.txt is not a listed type even though it is
    // new, so nothing refreshes.
    at(index, 6);
    at(other, 6);
    at(notes, 0);
    change(rootNoSlash());
    EXPECT_TRUE(seenRefreshes().empty());

    // A changed minified copy counts as a change seen: the recent index.php refreshes nothing in
    // that pass.
    at(index, 2);
    const std::string min = write("styles/main.min.css", "a{}");
    touch(min);
    change(rootNoSlash());
    EXPECT_TRUE(seenRefreshes().empty());
}

TEST_F(SimpleModeRefresh, WithoutTheListAnyRecentServerFileRefreshes) {
    const std::string page = write("page.php", "<?php");
    const std::string data = write("data.json", "{}");
    startUp();
    seenRefreshes();

    at(page, 3);
    change(rootNoSlash());
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{kPageRefresh});

    // Eleven seconds back is too old, and the brand-new data.json does not lead to a refresh.
    at(page, 11);
    at(data, 0);
    change(rootNoSlash());
    EXPECT_TRUE(seenRefreshes().empty());
}

}  // namespace
}  // namespace vantrel::test
