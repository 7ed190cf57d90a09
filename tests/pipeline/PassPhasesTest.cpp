// The phases that follow moved folders, forget deleted files, optimise images, check templates,
// follow the Compass settings folder and check and re-read the settings and model files, each in
// real passes over a real project folder with the fake event stream.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <set>

#include "WatcherTestSupport.h"
#include "core/Utilities.h"
#include "pipeline/PassPhases.h"
#include "pipeline/WatchedFolders.h"
#include "platform/MainQueue.h"
#include "tools/ImageProcessor.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs through every phase of the default pass table and expects none to be left pending. The
// phase name is streamed into each check, so a failure reports which phase was still pending.
TEST(BuildPassTable, EveryPhaseIsBuilt) {
    for (const auto& phase : BuildPass::defaultPhases()) EXPECT_FALSE(phase.pending) << phase.name;
}

// The project folder is given as "/p/" with a trailing slash, and every result comes back without
// one. The template setting "./views/" resolves to "/p/views", and "css//dist/" collapses to
// "/p/css/dist". The includes and layouts folders are joined to the template folder rather than to
// the project folder. The unset includes setting still yields "/p/views/includes".
TEST(ConfiguredFolders, FollowTheSettingsNormalisedAndInsideTheProject) {
    ConfigValues v;
    v.templateDirectory = "./views/";
    v.rootLayouts = "frames";
    v.preprocessorStyleOutput = "css//dist/";
    v.preprocessorScriptOutput = "../elsewhere";  // outside: no folder
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const auto& f : watchedFolders::configuredFolders(v, "/p/"))
        got.emplace_back(f.folder, f.key, f.reference);
    using T = std::tuple<std::string, std::string, std::string>;
    // Each tuple is (folder, key, reference), where the reference is the folder the setting's
    // value is relative to. The models folder comes last with an empty key, because no setting
    // stands for it. The expected order is: templates, includes, layouts, style output, models.
    EXPECT_EQ(got, (std::vector<T>{T{"/p/views", "templateDirectory", "/p"}, T{"/p/views/includes", "rootIncludes", "/p/views"},
                                   T{"/p/views/frames", "rootLayouts", "/p/views"},
                                   T{"/p/css/dist", "preprocessorStyleOutput", "/p"}, T{"/p/models", "", "/p"}}));
    // No output setting: no output folder (not the project folder itself).
    for (const auto& f : watchedFolders::configuredFolders(ConfigValues{}, "/p/")) EXPECT_NE(f.folder, "/p") << f.key;
}

// The fields are read here as device, inode and birth time, judging by which one the failing cases
// vary. Folders on different devices or with different birth times differ. When the other identity
// has no birth time, the device and inode alone decide.
TEST(FolderIdentityTest, ABirthTimeTellsAReusedInodeApart) {
    FolderIdentity a{1, 42, 100}, sameInodeLaterBirth{1, 42, 200}, noBirth{1, 42, std::nullopt}, otherDevice{2, 42, 100};
    EXPECT_TRUE(a.sameFolder(a));
    EXPECT_FALSE(a.sameFolder(sameInodeLaterBirth));
    EXPECT_TRUE(a.sameFolder(noBirth));
    EXPECT_FALSE(a.sameFolder(otherDevice));
}

// A project with every configured folder and a settings file with keys in a fixed order.
class PhasesFixture : public WatcherFixture {
protected:
    // The rest of this fixture relies on the real deleted-files phase, installed here in place of
    // the recorder.
    void SetUp() override {
        WatcherFixture::SetUp();
        // The recorder of the other watcher tests stands in for the deleted-files phase; here it runs.
        watcher->setPhase("deleted files", passPhases::deletedFiles);
    }
    std::string settingsFile() const { return root + "vantrel.json"; }
    // One pass over `directory` (relative, "" for the project folder) with `flags`; its report.
    StatusReport pass(const std::string& directory, std::uint32_t flags = 0) {
        // Earlier passes' reports and refreshes are cleared first, so the report returned and any
        // later seenRefreshes() check belong to this pass alone.
        reset();
        seenRefreshes();  // those of earlier passes
        // An empty directory is sent as the project folder without its trailing slash; any other
        // directory is joined to the project root. The flags travel with the single fake event.
        stream().inject({{directory.empty() ? rootNoSlash() : root + directory, flags}});
        EXPECT_TRUE(finalReports(1));
        StatusReport found;
        // Reports with status "100" are skipped, and the first other report is returned. If every
        // report has that status, an empty StatusReport comes back.
        for (const auto& r : reports)
            if (r.status != "100") {
                found = r;
                break;
            }
        // A report that re-arms watching is followed by a start-up pass: it ends first.
        if (found.compassChangedFullProcess) {
            // This waits for the extra start-up pass after re-arming. The report returned is still
            // the one found above.
            reset();
            EXPECT_TRUE(finalReports(1));
        }
        return found;
    }
    // Collects, in report order, the exception text of each compile error recorded for exactly
    // this file path.
    static std::vector<std::string> exceptions(const StatusReport& report, const std::string& file) {
        std::vector<std::string> out;
        for (const auto& issue : report.compileErrors)
            if (issue.filePath == file) out.push_back(issue.exception);
        return out;
    }
};

// ---- Moved folders -------------------------------------------------------------------------------

class MovedFolders : public PhasesFixture {
protected:
    // The settings file spells the layouts key "Rootlayouts", so the test can check that a rewrite
    // keeps the file's own spelling. "serverPort" is an extra key whose position must survive the
    // rewrites. The in-memory settings are given the same style output as the file.
    void SetUp() override {
        PhasesFixture::SetUp();
        for (const char* d : {"templates/layouts", "templates/includes", "models", "css/build"})
            fs::create_directories(folder.path() / d);
        write("vantrel.json", R"({"type": "vantrel", "templateDirectory": "templates", "Rootlayouts": "layouts",)"
                              R"( "preprocessorStyleOutput": "css/build", "serverPort": 7781})");
        config.update([](ConfigValues& v) { v.preprocessorStyleOutput = "css/build"; });
    }
    // Watching, and a pass over the project after the start-up pass's migration of the file.
    void started() {
        startWatching();
        pass("");
    }
};

// The style output folder has to be among the paths the fake event stream was set up with, or a
// move of that folder would never be seen.
TEST_F(MovedFolders, TheOutputFoldersAreWatchedPaths) {
    started();
    EXPECT_THAT(stream().setup().paths, Contains(root + "css/build"));
}

// The cases run in order on the same project, and each builds on the one before. The third case
// moves "templates", which by then holds "frames", to "views". rootLayouts keeps "frames" because
// it is relative to the template folder. kRootChanged on the old path marks the folder itself as
// moved.
TEST_F(MovedFolders, AMovedConfiguredFolderIsFollowedInTheSettingsAndTheFile) {
    struct Case {
        std::string from, to, key, value;
    } cases[] = {
        {"templates/layouts", "templates/frames", "Rootlayouts", "frames"},  // the file's spelling kept
        {"css/build", "css/dist", "preprocessorStyleOutput", "css/dist"},
        {"templates", "views", "templateDirectory", "views"},
    };
    started();
    std::vector<std::string> keys;
    // The key order is taken after the start-up pass's migration, so the comparison at the end
    // covers only the rewrites made by moved folders.
    const auto before = ordered_json::parse(readFile(settingsFile()));
    for (const auto& [key, value] : before.items()) keys.push_back(key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        fs::rename(root + c.from, root + c.to);
        auto report = pass(c.from, fsevents::kRootChanged);
        EXPECT_TRUE(report.confRefresh);
        EXPECT_TRUE(report.rootFoldersUpdated);
        auto saved = ordered_json::parse(readFile(settingsFile()));
        // The key is indexed as the file spells it, so the first case checks "Rootlayouts" and not
        // a normalised name.
        EXPECT_EQ(saved[c.key], c.value);
        // Each move brings exactly one refresh, with an empty path.
        EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});
    }
    auto v = config.snapshot();
    EXPECT_EQ(v->rootLayouts, "frames");
    EXPECT_EQ(v->preprocessorStyleOutput, "css/dist");
    EXPECT_EQ(v->templateDirectory, "views");
    // Other keys and their order stay.
    std::vector<std::string> after;
    const auto file = ordered_json::parse(readFile(settingsFile()));
    for (const auto& [key, value] : file.items()) after.push_back(key);
    EXPECT_EQ(after, keys);

    // The tables followed: the folder moves on a second time.
    fs::rename(root + "views", root + "pages");
    pass("views", fsevents::kRootChanged);
    EXPECT_EQ(config.snapshot()->templateDirectory, "pages");
}

// "models" stands for no setting, so its move is ignored. The includes folder moves out of the
// template folder to the project root, where it can no longer be named relative to that folder. So
// rootIncludes stays "includes" and the file keeps every byte.
TEST_F(MovedFolders, FoldersThatStandForNoSettingOrLeaveTheirFolderChangeNothing) {
    started();
    const std::string before = readFile(settingsFile());
    struct Case {
        std::string from, to;
    } cases[] = {
        {"models", "data"},                    // stands for no setting
        {"templates/includes", "partials"},  // outside the template folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        fs::rename(root + c.from, root + c.to);
        auto report = pass(c.from, fsevents::kRootChanged);
        EXPECT_FALSE(report.confRefresh);
        EXPECT_EQ(readFile(settingsFile()), before);
    }
    EXPECT_EQ(config.snapshot()->rootIncludes, "includes");
}

TEST_F(MovedFolders, AFolderThatStillExistsOrIsGoneForGoodChangesNothingButRefreshes) {
    started();
    const std::string before = readFile(settingsFile());
    // An event flagged as a move on "templates", which still exists, leaves the settings alone but
    // still brings one refresh.
    auto still = pass("templates", fsevents::kRootChanged);
    EXPECT_FALSE(still.confRefresh);
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});
    fs::remove_all(root + "templates/layouts");
    fs::create_directories(root + "drafts");  // may reuse the inode, never the birth
    // The old layouts folder is gone and "drafts" is new; because their birth times differ,
    // "drafts" is not taken as the moved folder.
    auto goneForGood = pass("templates/layouts", fsevents::kRootChanged);
    EXPECT_FALSE(goneForGood.confRefresh);
    EXPECT_EQ(readFile(settingsFile()), before);
}

// Even when the settings file cannot be parsed, the in-memory template folder follows the move and
// the report asks for a settings refresh. The file's text is left exactly as it was.
TEST_F(MovedFolders, ASettingsFileThatDoesNotParseIsNotRewritten) {
    started();
    write("vantrel.json", "{ nope");
    fs::rename(root + "templates", root + "views");
    auto report = pass("templates", fsevents::kRootChanged);
    EXPECT_EQ(readFile(settingsFile()), "{ nope");
    EXPECT_EQ(config.snapshot()->templateDirectory, "views");
    EXPECT_TRUE(report.confRefresh);
}

// ---- Deleted files -------------------------------------------------------------------------------

TEST_F(PhasesFixture, DeletedFilesAreForgottenAndTheRestOfThePassIsFull) {
    // Each write returns the path it wrote, and that path is compared against the report's path
    // lists below.
    const std::string old = write("css/old.css", "h1{}");
    const std::string kept = write("css/kept.css", "h1{}");
    const std::string model = write("models/about.json", "{}");
    const std::string page = write("templates/about.liquid", "x");
    startWatching();
    // After the start-up pass the watcher has a record of this file, which is what the
    // deleted-files phase later forgets.
    ASSERT_FALSE(watcher->fileIsNewer(old, false, false));

    // Deleting one style file puts exactly that path in pathsToRemove. The "site map" phase, which
    // only full passes run, shows the rest of the pass was full. The templates are still left out
    // because none of them changed.
    fs::remove(old);
    auto report = pass("css");
    EXPECT_EQ(report.pathsToRemove, std::vector<std::string>{old});
    EXPECT_THAT(phases, Contains("site map"));  // only full passes have it
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});
    EXPECT_THAT(report.processedPaths, Not(Contains(page)));  // the templates are not this pass's

    // A deleted model file checks every template of the project again.
    fs::remove(model);
    // Deleting a model sends every template through its checks again. The kept file stays
    // unchanged in the records, so forgetting touched only the deleted entry.
    report = pass("models");
    EXPECT_EQ(report.pathsToRemove, std::vector<std::string>{model});
    EXPECT_THAT(report.processedPaths, Contains(page));
    EXPECT_FALSE(watcher->fileIsNewer(kept, false, false));
}

// A new model, with nothing deleted, also checks every template again, since any template could
// refer to it.
TEST_F(PhasesFixture, ANewModelFileChecksEveryTemplate) {
    write("models/about.json", "{}");
    const std::string page = write("templates/about.liquid", "x");
    startWatching();
    write("models/new.json", "{}");
    auto report = pass("models");
    EXPECT_TRUE(report.pathsToRemove.empty());
    EXPECT_THAT(report.processedPaths, Contains(page));
}

// ---- Template checks -----------------------------------------------------------------------------

TEST_F(PhasesFixture, TemplatesAreCheckedForWhatThePreviewWouldFailOn) {
    // The layout is saved as "Base.liquid", so the case "{% layout 'base' %}" shows that names
    // match in any case. "outside.liquid" sits at the project root, out of reach of
    // "../../../outside" taken from the layouts folder. The missing path is reported exactly as
    // joined to the layouts folder, not normalised.
    write("templates/layouts/Base.liquid", "{% block content %}{% endblock %}");
    write("templates/includes/nav.liquid", "nav");
    write("models/here.json", "{}");
    write("outside.liquid", "x");
    const std::string layouts = root + "templates/layouts/";
    struct Case {
        std::string name, text;
        std::vector<std::string> issues;
        // This field is empty for an issue that is not about a missing file, such as a misplaced
        // layout tag or a second model tag.
        std::vector<std::string> missing;  // missingLayoutIncludeFilepath of each issue
    } cases[] = {
        {"missing-layout", "{% layout 'base2' %}", {"The layout file base2.liquid could not be found"},
         {layouts + "base2.liquid"}},
        {"layout-any-case", "{% layout 'base' %}\n{% block content %}x{% endblock %}", {}, {}},
        {"layout-none", "{% layout 'none' %}", {}, {}},
        {"layout-outside", "{% layout '../../../outside' %}",
         {"The layout file ../../../outside.liquid could not be found"}, {layouts + "../../../outside.liquid"}},
        {"default-layout", "no layout tag", {}, {}},  // the default's absence is not told here
        {"not-first", "text\n{% layout 'base' %}", {"Layout must the the first tag in an extending template"}, {""}},
        {"two-models", "{% model 'here.json' %}{% model 'here.json' %}", {"Only one 'model' tag is allowed per page"}, {""}},
        {"missing-model", "{% model 'nope.json' %}", {"The custom model \"nope.json\" could not be found."}, {""}},
        {"model-any-case", "{% model 'HERE.json' %}", {}, {}},
        {"remote-model", "{% model 'HTTPS://example.com/m.json' %}", {}, {}},
        {"include-in-raw", "{% raw %}{% include 'gone' %}{% layout 'x' %}{% endraw %}", {}, {}},
        {"missing-include", "{% include 'nav' %}{% include 'menu' %}", {"The include file menu.liquid could not be found"},
         {root + "templates/includes/menu.liquid"}},
    };
    // Templates are written before watching starts, so the single start-up pass checks all of them
    // and the last report holds every issue.
    for (const auto& c : cases) write("templates/" + c.name + ".liquid", c.text);
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = root + "templates/" + c.name + ".liquid";
        std::vector<std::string> texts, missing;
        for (const auto& issue : reports.back().compileErrors) {
            if (issue.filePath != file) continue;
            texts.push_back(issue.exception);
            missing.push_back(issue.missingLayoutIncludeFilepath);
            EXPECT_EQ(issue.type, "Liquid");
        }
        EXPECT_EQ(texts, c.issues);
        EXPECT_EQ(missing, c.missing);
        // A template with no issues must still appear among the processed paths.
        EXPECT_THAT(reports.back().processedPaths, Contains(file));
    }
}

TEST_F(PhasesFixture, TemplateToDosAreCollected) {
    const std::string liquid = write("templates/page.liquid", "<!-- TODO: html -->");
    const std::string haml = write("templates/page.haml", "-# TODO: haml");
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    std::vector<std::string> files;
    for (const auto& todo : reports.back().todos) files.push_back(todo.file);
    EXPECT_THAT(files, Contains(liquid));
    EXPECT_THAT(files, Contains(haml));
}

TEST_F(PhasesFixture, AnAppearingLayoutClearsThePagesThatMissedIt) {
    const std::string page = write("templates/about.liquid", "{% layout 'base' %}");
    const std::string layout = root + "templates/layouts/base.liquid";
    fs::create_directories(root + "templates/layouts");
    // The start-up pass and the next one run to their end before the hub is handed the first
    // report.
    std::promise<void> ended[2];
    int passesEnded = 0;  // the pass thread
    // The hook is called with each phase's name as it runs. The "status report" phase marks the
    // end of a pass, so each of the first two passes fulfils its own promise.
    host.phase = [&](const std::string& name) {
        if (name == "status report" && passesEnded < 2) ended[passesEnded++].set_value();
    };
    watcher->setupEventListener(config);
    // The layout is written only after the start-up pass has ended, so that pass reports the page
    // as missing its layout.
    ASSERT_EQ(ended[0].get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    write("templates/layouts/base.liquid", "{% block content %}{% endblock %}");
    stream().inject({{root + "templates/layouts", 0}});
    ASSERT_EQ(ended[1].get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Both reports are waited for only after both passes have ended, as the comment above
    // requires. The hook is cleared before anything else is checked.
    ASSERT_TRUE(finalReports(2));
    host.phase = nullptr;
    // Whichever of the first two reports does not have status "100" is the start-up report that
    // carries the missing-layout issue.
    EXPECT_THAT(exceptions(reports.front().status == "100" ? reports[1] : reports[0], page),
                Contains("The layout file base.liquid could not be found"));
    EXPECT_THAT(reports.back().processedPaths, Contains(page));  // from the unmerged report

    // The same through the hub's published list.
    {
        // A fake issue naming "other.liquid" as missing the layout is published as the hub's list.
        // It is set under host.recorded because the pass thread reads the list.
        CompileResult issue;
        issue.filePath = root + "templates/other.liquid";
        issue.missingLayoutIncludeFilepath = layout;
        std::lock_guard lock(host.recorded);
        host.hubIssues = std::make_shared<const std::vector<CompileResult>>(std::vector<CompileResult>{issue});
    }
    // The layout's time is bumped so the next pass sees it as changed.
    bumpTime(layout);
    auto report = pass("templates/layouts");
    // "other.liquid" was never written, so it is checked only because the hub's list names the
    // layout as its missing file.
    EXPECT_THAT(report.processedPaths, Contains(root + "templates/other.liquid"));
}

// ---- Settings and model files --------------------------------------------------------------------

class SettingsPhase : public PhasesFixture {
protected:
    // Starts watching with a settings file, then saves `text` over it: the report of its pass.
    StatusReport saved(const std::string& text) {
        // Only the first call writes "{}" and starts watching; later calls reuse the running
        // watcher and save over the same file.
        if (!started_) {
            write("vantrel.json", "{}");
            startWatching();
            started_ = true;
        }
        write("vantrel.json", text);
        // The time is bumped so the watcher sees the settings file as newer, even when the same
        // size of text is saved in quick succession.
        bumpTime(settingsFile());
        return pass("");
    }
    bool started_ = false;
};

TEST_F(SettingsPhase, LocationsAreCheckedWhenTheFileIsReRead) {
    fs::create_directories(root + "css");
    // A null value, under a key spelt with a capital P, yields one warning with an empty type and
    // a creation time. The report gets status "500", yet it still refreshes the settings.
    auto none = saved(R"({"PreprocessorLocations": null})");
    ASSERT_EQ(none.compileErrors.size(), 1u);
    EXPECT_EQ(none.compileErrors[0].filePath, settingsFile());
    EXPECT_EQ(none.compileErrors[0].type, "");
    EXPECT_THAT(none.compileErrors[0].exception, HasSubstr(std::string("Please see ") + VANTREL_SETTINGS_DOCS_URL));
    EXPECT_EQ(none.compileErrors[0].exception, passPhases::noLocationsWarning());
    EXPECT_TRUE(none.compileErrors[0].created.has_value());
    EXPECT_EQ(none.status, "500");
    EXPECT_TRUE(none.confRefresh);

    // Entries are trimmed before being looked up, so " \tnope " is reported as 'nope'. "css"
    // exists, and the number 3 produces no warning.
    auto missing = saved(R"({"preprocessorLocations": [" \tnope ", "css", 3]})");
    EXPECT_EQ(exceptions(missing, settingsFile()),
              std::vector<std::string>{"Warning: The location 'nope' in 'preprocessorLocations' could not be found."});
    // An empty list, an absent key and a single string naming an existing folder all pass without
    // issues.
    for (const char* fine : {R"({"preprocessorLocations": []})", R"({})", R"({"preprocessorLocations": "css"})"})
        EXPECT_TRUE(saved(fine).compileErrors.empty()) << fine;
}

// tempDebug is 1 only for true and the number 1.0. The string "1", the key spelt "Debug" and the
// value 2 all give 0. useCompass counts as changed for true, 1.7 and the string "1abc", but not
// for "0" or the key spelt "UseCompass".
TEST_F(SettingsPhase, DebugAndCompassAreReadAsTheFileSpellsThem) {
    struct Case {
        std::string text;
        int tempDebug;
        bool compassChanged;
    } cases[] = {
        {R"({"debug": true})", 1, false},   {R"({"debug": 1.0})", 1, false},  {R"({"debug": "1"})", 0, false},
        {R"({"Debug": 1})", 0, false},      {R"({"debug": 2})", 0, false},    {R"({"useCompass": "1abc"})", 0, true},
        {R"({"useCompass": true})", 0, true}, {R"({"useCompass": 1.7})", 0, true}, {R"({"UseCompass": 1})", 0, false},
        {R"({"useCompass": "0"})", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto report = saved(c.text);
        EXPECT_EQ(report.tempDebug, c.tempDebug);
        EXPECT_EQ(report.compassChangedFullProcess, c.compassChanged);
    }
}

TEST_F(SettingsPhase, AFileThatFailsTheCheckIsAModelIssueAndNotReRead) {
    // A failing check engine stands in for a file that does not pass.
    engines.replies["jsonlint"] = [](const std::vector<std::string>&) {
        return RecordingCompileEngines::failing("Parse error on line 1");
    };
    // The file is reported as a "Model" issue and is not read again: no refresh, and tempDebug
    // stays -1. It is still listed as processed.
    auto report = saved("{ nope");
    EXPECT_EQ(exceptions(report, settingsFile()), std::vector<std::string>{"Parse error on line 1"});
    EXPECT_EQ(report.compileErrors[0].type, "Model");
    EXPECT_FALSE(report.confRefresh);
    EXPECT_EQ(report.tempDebug, -1);
    EXPECT_THAT(report.processedPaths, Contains(settingsFile()));
}

TEST_F(SettingsPhase, ModelFilesAreCheckedWhenTheyChange) {
    const std::string good = write("models/good.json", "{}");
    const std::string broken = write("models/broken.json", "{ nope");
    engines.replies["jsonlint"] = [&](const std::vector<std::string>& args) {
        return args[0] == broken ? RecordingCompileEngines::failing("bad") : RecordingCompileEngines::giving("");
    };
    // Only the broken model gets a newer time. The clear() then drops the start-up pass's calls,
    // so the single call counted below belongs to the pass over "models".
    startWatching();
    bumpTime(broken);
    engines.clear();
    auto report = pass("models");
    EXPECT_EQ(exceptions(report, broken), std::vector<std::string>{"bad"});
    EXPECT_EQ(engines.callsOf("jsonlint").size(), 1u);  // the unchanged one is not checked again
    // A model that changes brings no settings refresh, only the one page refresh.
    EXPECT_FALSE(report.confRefresh);
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});
    (void)good;
}

// Many models: a start-up pass checks them in runs of 100 (the settings file last, in the last
// run), with each file's issue as its own run gives it, in file order.
TEST_F(SettingsPhase, ManyModelFilesAreCheckedInFewRuns) {
    write("vantrel.json", "{}");
    std::set<std::string> broken;
    for (int i = 0; i < 150; ++i) {
        const bool bad = i == 0 || i == 99 || i == 100 || i == 149;  // at the edges of the runs
        const std::string file = write("models/m-" + std::to_string(i) + ".json", bad ? "{ nope" : "{}");
        if (bad) broken.insert(file);
    }
    engines.replies["jsonlint"] = [&](const std::vector<std::string>& args) {
        return broken.contains(args[0]) ? RecordingCompileEngines::failing("bad " + args[0])
                                        : RecordingCompileEngines::giving("");
    };
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    const StatusReport report = reports.back();

    // Models come in the order the folder listing gives them, with the settings file appended
    // last.
    std::vector<std::string> expected = Utilities::getAllFiles(root + "models", {"json"});
    expected.push_back(settingsFile());
    const auto runs = engines.callsOf("jsonlint");
    // 150 models plus the settings file make 151 files, checked in one run of 100 and a second run
    // of 51.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args.size(), 100u);
    std::vector<std::string> checked = runs[0].args;
    checked.insert(checked.end(), runs[1].args.begin(), runs[1].args.end());
    EXPECT_EQ(checked, expected);

    std::vector<std::string> issues, wanted;
    for (const auto& issue : report.compileErrors) {
        EXPECT_EQ(issue.type, "Model");
        // Each issue's text names its own file, which shows that a run's result is split up per
        // file and not given to every file in the run.
        EXPECT_EQ(issue.exception, "bad " + issue.filePath);
        issues.push_back(issue.filePath);
    }
    for (const auto& file : expected)
        if (broken.contains(file)) wanted.push_back(file);
    // Issues keep file order, not the order of the runs that found them.
    EXPECT_EQ(issues, wanted);
    for (const auto& file : expected) EXPECT_THAT(report.processedPaths, Contains(file));
    // The settings file was in the second run, so a refresh proves the second run completed.
    EXPECT_TRUE(report.confRefresh);  // the settings file passed and was re-read
}

// A pass that is stopped while a run checks its models starts no further run.
TEST_F(SettingsPhase, AStoppedPassStartsNoFurtherRun) {
    write("vantrel.json", "{}");
    // With 150 models plus the settings file, two runs are needed.
    for (int i = 0; i < 150; ++i) write("models/m-" + std::to_string(i) + ".json", "{}");
    std::promise<void> entered, resume;
    std::shared_future<void> resumed = resume.get_future().share();
    std::atomic<bool> first{true};
    // Only the first run blocks: exchange() lets exactly one call see true. That call signals it
    // has started and waits until it is released.
    engines.replies["jsonlint"] = [&](const std::vector<std::string>&) {
        if (first.exchange(false)) {
            entered.set_value();
            resumed.wait();
        }
        return RecordingCompileEngines::giving("");
    };
    watcher->setupEventListener(config);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Watching is stopped while the first run is held, and only then is the run let go.
    watcher->stopWatching();
    resume.set_value();
    ASSERT_TRUE(finalReports(1));
    const auto runs = engines.callsOf("jsonlint");
    // One run of 100 files is all that ran; the second run, holding the settings file, never
    // started.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args.size(), 100u);
    EXPECT_FALSE(reports.back().confRefresh);  // the settings file, in the second run, was not reached
}

TEST_F(PhasesFixture, AMissingSettingsFileIsHandedToTheCore) {
    startWatching();
    pass("");
    EXPECT_EQ(host.configMissingCalls, 0);  // after its second
    // The call to the core arrives only once the fake timers move on by 1000 ms.
    timers.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(host.configMissingCalls, 1);
}

// ---- Compass settings folder ---------------------------------------------------------------------

TEST_F(PhasesFixture, ASavedCompassSettingsFileReArmsWatching) {
    // The Compass settings file exists before start-up, yet the start-up pass does not report it
    // as changed.
    const std::string file = write(".compass/config.rb", "project_path = '.'\n");
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    EXPECT_FALSE(reports.back().compassChangedFullProcess);  // the start-up pass
    bumpTime(file);
    // Each time watching is set up, a new fake stream is added, so counting streams shows whether
    // it was re-armed.
    const size_t before = streams.size();
    auto report = pass(".compass");
    // The pass() helper has already waited for the start-up pass that follows re-arming.
    EXPECT_TRUE(report.compassChangedFullProcess);
    EXPECT_THAT(report.processedPaths, Not(Contains(file)));  // Compass is off: not set up
    EXPECT_EQ(streams.size(), before + 1);  // watching set up again
}

// ---- Images ----------------------------------------------------------------------------------------

class ImagesPhase : public PhasesFixture {
protected:
    void SetUp() override {
        PhasesFixture::SetUp();
        // The image optimiser sends its log lines through the main queue, so a loop is installed
        // and the lines are gathered into lines.
        MainQueue::installLoop();
        ImageProcessor::install({.activityLog = [this](const std::string& line) { lines.push_back(line); },
                                 .quit = [] {},
                                 .engineMaker = {}});
        // The "img" folder is made a processed location, so images saved there reach the image
        // phase.
        config.update([](ConfigValues& v) { v.preprocessorLocations = std::vector<std::string>{"img"}; });
        fs::create_directories(root + "img");
    }
    void TearDown() override {
        // The processor is shut down and installed again with empty callbacks, so nothing captured
        // by this fixture outlives the test. The jpegtran override is also removed from the
        // environment.
        ImageProcessor::shutdown();
        ImageProcessor::install({});
        ::unsetenv("VANTREL_JPEGTRAN");
        PhasesFixture::TearDown();
    }
    std::vector<std::string> lines;  // the optimisers' lines, main thread
};

TEST_F(ImagesPhase, SvgsAreOptimisedWithOneLineEach) {
    // svgo hands back its text; the phase writes it.
    engines.replies["svg"] = [](const std::vector<std::string>&) { return RecordingCompileEngines::giving("<svg/>"); };
    startWatching();
    const std::string logo = write("img/logo.svg", "<svg><!-- an editor's comment --></svg>");
    const std::string plain = write("img/plain.svg", "<svg/>");
    pass("img");
    std::vector<std::string> activity;
    {
        // The activity lines are copied under the host's lock because the pass thread records
        // them.
        std::lock_guard lock(host.recorded);
        activity = host.activityLines;
    }
    EXPECT_THAT(activity, Contains("Optimised: logo.svg from 39.00B to 6.00B"));
    EXPECT_THAT(activity, Contains("Optimised: plain.svg (already optimised)"));
    // The optimiser's write is no change for the next pass.
    EXPECT_FALSE(watcher->fileIsNewer(logo, false, false));
    (void)plain;
}

TEST_F(ImagesPhase, AJpegIsOptimisedOnceAndItsDateKept) {
    // jpegtran "-copy" "all" "-optimize" PATH: the first half of the file.
    const std::string fake = write("bin/jpegtran", "#!/bin/sh\nsize=$(wc -c < \"$4\")\nhead -c $((size / 2)) \"$4\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    ::setenv("VANTREL_JPEGTRAN", fake.c_str(), 1);
    startWatching();
    const std::string photo = write("img/photo.jpg", std::string(1000, 'j'));
    pass("img");
    // The main queue is pumped for up to 30 seconds until the optimiser's log line arrives.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !lines.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(lines, std::vector<std::string>{"Optimised: photo.jpg from 1000.00B to 500.00B"});
    EXPECT_EQ(fs::file_size(photo), 500u);
    // The optimiser's own write does not count as a change, so the next pass does not process the
    // photo again.
    EXPECT_FALSE(watcher->fileIsNewer(photo, false, false));
    pass("img");
    // After a second pass and a drained queue there is still one line, so the photo was not
    // optimised twice.
    MainQueue::drain();
    EXPECT_EQ(lines.size(), 1u);  // not queued again
}

}  // namespace
}  // namespace vantrel::test
