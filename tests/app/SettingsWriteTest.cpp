// Writing "vantrel.json": the full-project and simple-mode writers, setting one key, and the
// migration of older files.
#include <sys/stat.h>
#include "LogText.h"

#include <gtest/gtest.h>

#include "app/UtilitiesSettings.h"
#include "SettingsTestSupport.h"
#include "core/SettingsKeys.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

// Fixture for the write tests: each test gets its own temporary projects folder, removed with its
// contents when the fixture goes, and a fresh bench whose log and sheets record what the app
// calls.
class SettingsWrite : public ::testing::Test {
protected:
    ProjectsFolder temp;
    SettingsBench bench;
};

// The open settings, not the deleted file, are what configMissing writes from: the expected object
// leaves out "sass" and "ignoreDir", turns the empty "preprocessorLocations" list into null,
// writes "serverPort" as null, and fills defaults such as templateDefaultPage "index" and
// followLeader true.
TEST_F(SettingsWrite, AMissingFileOfAFullProjectIsWrittenFromTheOpenSettings) {
    std::string folder = temp.project("v");
    ASSERT_EQ(openProject(bench, folder, R"({"projectName":"V","type":"vantrel","templateDirectory":"views",
        "debug":true,"sass":{"a":1},"ignoreDir":["x"],"preprocessorLocations":[],"customRubyPath":"/usr/bin/env|/usr",
        "domain":"example.com"})"),
              "");
    // Set after loading so the test shows that a port chosen at run time is not carried into the
    // written file, whose "serverPort" stays null.
    bench.app().config().setServerPort(7774);  // what the running server chose
    // Removing the file after a successful open makes the "missing" case while the loaded settings
    // stay in memory.
    fs::remove(settings_file::in(folder));
    // Cleared so the check of call names below sees only what configMissing and the closing of its
    // sheet did.
    bench.log.calls.clear();
    bench.app().configMissing();

    ordered_json written = readJson(settings_file::in(folder));
    const ordered_json expected = ordered_json::parse(R"({
        "projectName":"V","projectDescription":"","templateDirectory":"views","templateDefaultPage":"index",
        "templateDefaultLayout":"","type":"vantrel","useCompass":false,"debug":true,"lintScripts":false,
        "preprocessorScriptOutput":null,"preprocessorStyleOutput":null,"preprocessorLocations":null,
        "serverHostname":null,"publishedId":null,"serverPort":null,"domain":"example.com",
        "customRubyPath":"/usr/bin/env|/usr","followLeader":true})");
    EXPECT_TRUE(sameJsonContent(written, expected)) << written.dump(2);

    // The sheet announces it; closing it opens the project.
    ASSERT_EQ(bench.sheets.all.size(), 1u);
    // The sheet has no headline; all of its text is in the informative part.
    EXPECT_EQ(bench.sheets.all[0].messageText, "");
    EXPECT_EQ(bench.sheets.all[0].informativeText,
              "A Vantrel settings file \"vantrel.json\" has been created in the root of the project with the "
              "required folder structure, please adjust the settings to reflect your project setup.");
    // Ending the sheet is what starts the opening steps, asserted below in order:
    // noteRecentDocument, stopWatching, goToWorkingView, then instantiateHttpServerAndFileWatcher.
    bench.sheets.endAll();
    std::vector<std::string> names;
    for (const auto& c : bench.log.calls) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"noteRecentDocument", "stopWatching", "goToWorkingView",
                                               "instantiateHttpServerAndFileWatcher"}));
}

// configMissing looks at the disk first: a file that is present, even one that is not JSON, is
// left byte for byte and no sheet is shown.
TEST_F(SettingsWrite, AnExistingFileIsNeverReplaced) {
    std::string folder = temp.project("v");
    ASSERT_EQ(openProject(bench, folder, R"({"projectName":"V","type":"vantrel"})"), "");
    writeText(settings_file::in(folder), "keep me");
    bench.app().configMissing();
    EXPECT_EQ(Utilities::stringWithContentsOfFile(settings_file::in(folder)), "keep me");
    EXPECT_TRUE(bench.sheets.all.empty());
}

// Only the lower-case type "vantrel" counts as a full project, so "Vantrel" takes the simple-mode
// path: goToSafeDialog is called once and no file is written.
TEST_F(SettingsWrite, AMissingFileOfASimpleProjectGetsTheDialog) {
    std::string simple = temp.project("s");
    ASSERT_EQ(openProject(bench, simple, R"({"projectName":"S","type":"Vantrel"})"), "");  // the test is exact
    fs::remove(settings_file::in(simple));
    bench.log.calls.clear();
    bench.app().configMissing();
    EXPECT_EQ(bench.log.count("goToSafeDialog"), 1);
    EXPECT_FALSE(fs::exists(settings_file::in(simple)));
}

// A simple-mode file written with the dialog's answers left empty, in a folder named "site"
// that holds a Compass "config.rb".
class SimpleModeWrite : public SettingsWrite {
protected:
    // The folder is remembered before setupSimpleConfig writes into it; the empty "config.rb" is
    // what makes the written "useCompass" true.
    void writeWithEmptyAnswers() {
        folder = temp.project("site");
        writeText(fs::path(folder) / "config.rb", "");
        bench.remember(folder);
        bench.app().setupSimpleConfig("", "", "", "");
    }
    // Set by writeWithEmptyAnswers and empty until it runs; like every project path it ends with
    // "/".
    std::string folder;
};

// With all four answers empty the writer still writes each optional key, as null rather than
// leaving it out, beside fixed defaults such as the description text and followLeader false.
TEST_F(SimpleModeWrite, TheFileNamesTheFolderAndHoldsTheDefaults) {
    writeWithEmptyAnswers();
    ordered_json written = readJson(settings_file::in(folder));
    EXPECT_EQ(written["projectName"], "site");
    EXPECT_EQ(written["projectDescription"], "My project description");
    EXPECT_EQ(written["type"], "simple");
    EXPECT_EQ(written["useCompass"], true);
    EXPECT_EQ(written["followLeader"], false);
    // contains is asserted before each read because operator[] on a non-const json inserts a null
    // for a missing key, which would make is_null pass on a key the writer never wrote.
    for (const char* none : {"simpleModePartnerServer", "preprocessorLocations", "preprocessorStyleOutput",
                             "preprocessorScriptOutput", "convertHtmlOutput", "serverPort", "customRubyPath"}) {
        ASSERT_TRUE(written.contains(none)) << none;
        EXPECT_TRUE(written[none].is_null()) << none;
    }
}

// Writing the simple-mode file goes on to open the project: the first title set is the folder name
// and the last recorded call is startThingsUp.
TEST_F(SimpleModeWrite, WritingTheFileOpensTheProject) {
    writeWithEmptyAnswers();
    EXPECT_EQ(bench.log.first("setProjectTitle")->detail["title"], "site");
    EXPECT_EQ(bench.log.calls.back().name, "startThingsUp");
}

// A second write over the first takes the dialog's answers: the partner server text, one
// preprocessor folder as a one-item list and the style output, while the empty script answer stays
// null; with ".compass/compass.rb" added, "useCompass" is expected to be false.
TEST_F(SimpleModeWrite, TheFileTakesTheDialogsAnswers) {
    writeWithEmptyAnswers();
    writeText(fs::path(folder) / ".compass" / "compass.rb", "");
    bench.app().setupSimpleConfig("localhost:8888", "src", "css", "");
    ordered_json written = readJson(settings_file::in(folder));
    EXPECT_EQ(written["useCompass"], false);
    EXPECT_EQ(written["simpleModePartnerServer"], "localhost:8888");
    EXPECT_EQ(written["preprocessorLocations"], ordered_json::array({"src"}));
    EXPECT_EQ(written["preprocessorStyleOutput"], "css");
    EXPECT_TRUE(written["preprocessorScriptOutput"].is_null());
}

// openProject writes back the very text the simple writer produced, so any change in the file
// comes from the migration run after the load.
TEST_F(SimpleModeWrite, OpeningTheFileMigratesTheNullExportFolder) {
    writeWithEmptyAnswers();
    // Opening it migrates the null export folder into a "convertHtml" group.
    ASSERT_EQ(openProject(bench, folder, Utilities::stringWithContentsOfFile(settings_file::in(folder))), "");
    ordered_json written = readJson(settings_file::in(folder));
    EXPECT_FALSE(written.contains("convertHtmlOutput"));
    EXPECT_EQ(written["convertHtml"], ordered_json({{"relativePaths", false}}));
}

// setKey matches the key without regard to case and keeps the file's spelling: "projectName"
// updates "ProjectName", the untouched "other" list stays as it was, and a key not yet present
// ("publishedId") is added.
TEST_F(SettingsWrite, SettingOneKeyKeepsTheRestAndItsSpelling) {
    std::string folder = temp.project("p");
    fs::path file = settings_file::in(folder);
    writeText(file, R"({"ProjectName":"Old","other":[1,2]})");
    ASSERT_TRUE(settings_file::setKey(file, "projectName", "New"));
    EXPECT_EQ(readJson(file), ordered_json::parse(R"({"ProjectName":"New","other":[1,2]})"));
    ASSERT_TRUE(settings_file::setKey(file, "publishedId", "abc"));
    EXPECT_EQ(readJson(file)["publishedId"], "abc");
}

// setKey returns false and leaves the bytes as they were when the top level is not an object, the
// JSON is broken or the file is empty; for a missing file it also returns false and creates
// nothing.
TEST_F(SettingsWrite, SettingAKeyLeavesUnreadableAndMissingFilesAlone) {
    std::string folder = temp.project("p");
    fs::path file = settings_file::in(folder);
    for (const char* bad : {"[1]", "{broken", ""}) {
        writeText(file, bad);
        EXPECT_FALSE(settings_file::setKey(file, "publishedId", "abc"));
        EXPECT_EQ(Utilities::stringWithContentsOfFile(file), bad);
    }
    fs::remove(file);
    EXPECT_FALSE(settings_file::setKey(file, "publishedId", "abc"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsWrite, AFileLargerThanTheLimitIsNeitherMigratedNorGivenAKey) {
    // A valid object that the migration changes ("ignoreDir" as a text), padded with blanks: one
    // byte past the limit on disk it is not read at all, however small its migrated text; at the
    // limit it is migrated as any other.
    std::string folder = temp.project("p");
    fs::path file = settings_file::in(folder);
    const std::string head = R"({"projectName":"P","ignoreDir":"a,b")";
    // paddedTo(n) gives exactly n bytes: head, n - head.size() - 1 blanks, then the closing brace;
    // the head is 36 bytes, so paddedTo(100) is 36 + 63 + 1 = 100 bytes, and n must be at least 37
    // or the unsigned subtraction wraps.
    const auto paddedTo = [&](std::uintmax_t size) { return head + std::string(size - head.size() - 1, ' ') + "}"; };

    const std::string tooLarge = paddedTo(settings_key::kLargestFile + 1);
    writeText(file, tooLarge);
    // Backdating the modification time by an hour lets the stamp comparison below tell whether
    // anything wrote the file, since a write would set the current time.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = fs::last_write_time(file);
    // Neither the migration, nor setKey, nor read may touch the oversized file: read gives
    // nullopt, and both the stamp and the bytes stay as written.
    Utilities::fixTheConfig(folder);
    EXPECT_FALSE(settings_file::setKey(file, "publishedId", "abc"));
    EXPECT_EQ(settings_file::read(file), std::nullopt);
    EXPECT_EQ(fs::last_write_time(file), stamp);
    EXPECT_TRUE(Utilities::stringWithContentsOfFile(file) == tooLarge) << "the file was rewritten";

    // At exactly kLargestFile bytes the file is read and migrated like any other: the "a,b" text
    // becomes the list ["a","b"].
    writeText(file, paddedTo(settings_key::kLargestFile));
    Utilities::fixTheConfig(folder);
    EXPECT_EQ(readJson(file)["ignoreDir"], ordered_json::array({"a", "b"}));
}

// saveConfigAndStartup renames only a project that already has a settings file: without one it
// makes no calls and writes nothing; with one only "projectName" changes and the project starts
// with two calls.
TEST_F(SettingsWrite, SaveConfigAndStartupRenamesAnExistingProjectOnly) {
    std::string folder = temp.project("download");
    bench.remember(folder);
    Config download;
    download.setProjectName("download");
    bench.app().saveConfigAndStartup(download);
    EXPECT_TRUE(bench.log.calls.empty());
    EXPECT_FALSE(fs::exists(settings_file::in(folder)));

    writeText(settings_file::in(folder), R"({"projectName":"Boilerplate","type":"vantrel"})");
    bench.app().saveConfigAndStartup(download);
    EXPECT_EQ(readJson(settings_file::in(folder)),
              ordered_json::parse(R"({"projectName":"download","type":"vantrel"})"));
    std::vector<std::string> names;
    for (const auto& c : bench.log.calls) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"noteRecentDocument", "startThingsUp"}));
}

// ---- Migration ------------------------------------------------------------------------------

TEST(SettingsMigration, OlderFilesAreBroughtUpToDate) {
    struct Case {
        const char* before;
        const char* after;  // nullptr: the file is not touched
    };
    // From these cases: comma texts in the listed keys become lists split at each comma, blanks
    // and empty items kept; flat "convertHtml..." keys or a null "convertHtml" become an object
    // given relativePaths false, while an existing object, even empty, gets none; "relativePath"
    // is renamed "relativePaths"; "gitHubPages", "GitHubPages", "useNodeSass" and "ftpSettings"
    // are dropped. A file with nothing to change, a top-level list or broken JSON is left
    // untouched.
    const Case cases[] = {
        {R"({"projectName":"Shop","ignoreDir":"build, dist","convertHtmlExtension":".htm","convertHtmlOutput":null,
             "gitHubPages":{"repoUrl":"x"},"useNodeSass":true})",
         R"({"projectName":"Shop","ignoreDir":["build"," dist"],"convertHtml":{"extension":".htm","relativePaths":false}})"},
        {R"({"projectName":"S","convertHtml":{}})", nullptr},
        {R"({"projectName":"S","convertHtml":"odd"})", nullptr},
        {R"({"projectName":"S","convertHtml":{},"ftpSettings":{"host":"h"}})",
         R"({"projectName":"S","convertHtml":{}})"},
        {R"({"projectName":"S","IgnoreDir":"a,,b","PreprocessorLocations":"src","simpleModeFileTypes":"css",
             "convertHtml":{"IgnoreUrls":"/a,/b","relativePath":true}})",
         R"({"projectName":"S","IgnoreDir":["a","","b"],"PreprocessorLocations":["src"],"simpleModeFileTypes":["css"],
             "convertHtml":{"IgnoreUrls":["/a","/b"],"relativePaths":true}})"},
        {R"({"projectName":"S","convertHtmlDefault":"index","convertHtmlIgnore":["/x"],"convertHtmlOutput":"out"})",
         R"({"projectName":"S","convertHtml":{"default":"index","ignoreUrls":["/x"],"path":"out","relativePaths":false}})"},
        {R"({"projectName":"S","convertHtmlIgnore":"/x,/y","GitHubPages":1})",
         R"({"projectName":"S","convertHtml":{"ignoreUrls":["/x","/y"],"relativePaths":false}})"},
        {R"({"projectName":"S","convertHtml":null})",
         R"({"projectName":"S","convertHtml":{"relativePaths":false}})"},
        {R"([1,2])", nullptr},
        {R"({"projectName":"a","password":"s3cret",})", nullptr},
    };
    // One projects folder serves all cases: project("m") returns the same folder each time and
    // writeText truncates the file, so each case starts from its own text.
    ProjectsFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        std::string folder = temp.project("m");
        fs::path file = settings_file::in(folder);
        writeText(file, c.before);
        // An old modification time shows whether the file was written.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        auto stamp = fs::last_write_time(file);
        ::testing::internal::CaptureStderr();
        Utilities::fixTheConfig(folder);
        std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
        // A case that migrates must match the expected object, key order included, and carry a new
        // stamp; a nullptr case must keep both its bytes and its backdated stamp.
        if (c.after) {
            EXPECT_EQ(readJson(file), ordered_json::parse(c.after));  // key order included
            EXPECT_NE(fs::last_write_time(file), stamp);
        } else {
            EXPECT_EQ(Utilities::stringWithContentsOfFile(file), c.before);
            EXPECT_EQ(fs::last_write_time(file), stamp);
        }
        // Whether a case migrates, is skipped or fails to parse, its log never holds the "s3cret"
        // value of the broken case.
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    }
}

// The two rewrites, the migration and one key set, write every value they do not change back
// as it was: whole numbers beyond 64 bits, and numbers with more digits than a double holds.
TEST(SettingsMigration, TheRewritesKeepNumbersAsWritten) {
    // The first two values hold more than a 64-bit integer or a double keeps exactly, and "-1E+2"
    // is in exponent form, so finding this text unchanged proves the rewrites copy each number's
    // own text; the indentation matches the layout the rewrites write, two spaces per level.
    const std::string numbers =
        R"("accountId": 98765432109876543210,
  "deep": {
    "list": [
      123456789012345678901234567890,
      0.1000000000000000000001,
      -1E+2
    ]
  })";
    ProjectsFolder temp;
    std::string folder = temp.project("n");
    fs::path file = settings_file::in(folder);
    // The text "a" for "ignoreDir" gives the migration something to change, so the file is
    // rewritten and the numbers go through the writer.
    writeText(file, R"({"projectName":"S","ignoreDir":"a",)" + numbers + "}");
    Utilities::fixTheConfig(folder);
    std::string migrated = Utilities::stringWithContentsOfFile(file);
    EXPECT_NE(migrated.find(numbers), std::string::npos) << migrated;
    EXPECT_NE(migrated.find(R"("convertHtml": {)"), std::string::npos) << migrated;  // it was migrated

    // The key set is the second rewrite and must keep the same number text.
    ASSERT_TRUE(settings_file::setKey(file, "templateDirectory", "views"));
    std::string set = Utilities::stringWithContentsOfFile(file);
    EXPECT_NE(set.find(numbers), std::string::npos) << set;
    EXPECT_EQ(readJson(file)["templateDirectory"], "views");
}

TEST(SettingsMigration, AParseErrorIsLoggedWithoutTheFilesText) {
    ProjectsFolder temp;
    std::string folder = temp.project("p");
    writeText(settings_file::in(folder), "{\"projectName\":\"a\",\"password\":\"s3cr\x01t\"}");
    ::testing::internal::CaptureStderr();
    Utilities::fixTheConfig(folder);
    std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(log.rfind("problem with vantrel.json: ", 0), 0u) << log;
    EXPECT_NE(log.find("line 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr"), std::string::npos) << log;
}

// A folder without a settings file and one with an empty file both log nothing, and the empty file
// stays empty.
TEST(SettingsMigration, MissingAndEmptyFilesDoNothingAtAll) {
    ProjectsFolder temp;
    fs::path empty = temp.project("e");
    ::testing::internal::CaptureStderr();
    Utilities::fixTheConfig(empty);
    writeText(settings_file::in(empty.string()), "");
    Utilities::fixTheConfig(empty);
    EXPECT_EQ(vantrel::test::plainLog(::testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(Utilities::stringWithContentsOfFile(settings_file::in(empty.string())), "");
}

// A project whose settings file is a link to a file with mode 0640: inside the project (written
// through) or in another folder (read, never written through).
class SymlinkedSettings : public ::testing::Test {
protected:
    // Writes the target with the older text, which the migration would change, sets its mode to
    // 0640 and then makes the project's settings path a symlink to it; writeText creates the
    // target's folders.
    void link(const fs::path& to) {
        target = to;
        writeText(target, kOlder);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        fs::create_symlink(target, settings_file::in(folder));
    }
    static constexpr const char* kOlder = R"({"projectName":"L","ignoreDir":"a,b"})";
    ProjectsFolder temp;
    // Built from temp, which is declared before it, so the projects folder exists by the time this
    // member is made.
    std::string folder = temp.project("linked");
    fs::path target;
};

// With the target inside the project, the migration and setKey change the target's content while
// the settings path stays a symlink and the target keeps mode 0640: both the migrated list and the
// new key are found in it.
TEST_F(SymlinkedSettings, ALinkInsideIsWrittenThroughKeepingTheLinkAndMode) {
    link(fs::path(folder) / "config" / "settings.json");
    Utilities::fixTheConfig(folder);
    ASSERT_TRUE(settings_file::setKey(settings_file::in(folder), "publishedId", "p1"));
    EXPECT_TRUE(fs::is_symlink(settings_file::in(folder)));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readJson(target)["ignoreDir"], ordered_json::array({"a", "b"}));
    EXPECT_EQ(readJson(target)["publishedId"], "p1");
}

// Another project's settings (or any file of the user's) behind a link: the migration and a key
// set leave it byte for byte as it was, and the log says so once.
TEST_F(SymlinkedSettings, ALinkOutOfTheProjectIsReadButNeverWrittenThrough) {
    // "other" sits beside the project folder, not in it, so the link leads out of the project.
    link(temp.path() / "other" / "vantrel.json");
    ::testing::internal::CaptureStderr();
    Utilities::fixTheConfig(folder);
    // setKey refuses with false; fixTheConfig runs a second time so that the check below can show
    // the notice is not repeated.
    EXPECT_FALSE(settings_file::setKey(settings_file::in(folder), "publishedId", "p1"));
    Utilities::fixTheConfig(folder);
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(Utilities::stringWithContentsOfFile(target), kOlder);
    EXPECT_TRUE(fs::is_symlink(settings_file::in(folder)));
    const std::string said = "lies outside the project: it was not written; the settings are read from it but never "
                             "written through it";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    // find and rfind landing at the same place means the text appears exactly once over both
    // migration runs and the key set.
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once: " << log;
    // Only the target may be in its folder, so no temporary file was left beside it.
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path(), target) << "no temporary file beside the other file";
}

}  // namespace
