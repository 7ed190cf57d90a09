// Loading "vantrel.json" into the Config: defaults, the key table's rules, kept settings across
// projects, Ruby detection, and what a failed load leaves behind.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "app/SettingsLoader.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Fresh projects folder and bench for each test.
class SettingsLoad : public ::testing::Test {
protected:
    ProjectsFolder temp;
    SettingsBench bench;
    // Copies the current config snapshot, so later loads do not change a value already taken.
    ConfigValues now() { return *bench.app().config().snapshot(); }
};

// Only projectName is given: type falls back to "simple", ignoreDirs to {"ignore"}, serverPort to
// 0 with actualServerPort unset, and the flags shown to true.
TEST_F(SettingsLoad, AFileWithOnlyAProjectNameGivesTheDefaults) {
    std::string folder = temp.project("a");
    ASSERT_EQ(openProject(bench, folder, R"({"projectName":"Shop"})"), "");
    ConfigValues v = now();
    EXPECT_EQ(v.projectName, "Shop");
    EXPECT_EQ(v.root, folder);
    EXPECT_EQ(v.type, "simple");
    EXPECT_EQ(v.ignoreDirs, std::vector<std::string>{"ignore"});
    EXPECT_TRUE(v.optimiseImages && v.optimiseSVG && v.followLeader);
    EXPECT_EQ(v.serverPort, 0);
    EXPECT_EQ(v.actualServerPort, std::nullopt);
    EXPECT_EQ(v.reload, 0);
    EXPECT_EQ(v.remoteDebugPort, 0);
    EXPECT_EQ(v.templateDefaultLayout, "");
    EXPECT_TRUE(v.customTodos.empty());
    EXPECT_EQ(v.sass, ordered_json::object());
    EXPECT_EQ(v.autoPrefixer, ordered_json::object());
    EXPECT_EQ(v.convertHtml.extension, ".html");
    EXPECT_EQ(v.convertHtml.path, std::nullopt);
    EXPECT_EQ(v.convertHtml.defaultt, "");
    // With no serverHostname key the bench host's hostname is used; compare the empty value kept
    // further down.
    EXPECT_EQ(v.serverHostname, bench.host.hostname);
    EXPECT_EQ(v.actualServerHostname, std::nullopt);
    EXPECT_EQ(v.projectDescription, "");
    EXPECT_EQ(v.publishedId, std::nullopt);
    EXPECT_TRUE(v.routes.is_null());
}

// Opening posts the projectname notice, sets the title, drops the Browserstack engine once and
// starts no HTTP server; the checker was last asked about this folder's settings file.
TEST_F(SettingsLoad, OpeningAnnouncesTheProjectAndStartsNoServer) {
    std::string folder = temp.project("a");
    ASSERT_EQ(openProject(bench, folder, R"({"projectName":"Shop"})"), "");
    const Call* posted = bench.log.first("projectname");
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->detail["userInfo"], ordered_json({{"projectname", "Shop"}}));
    ASSERT_NE(bench.log.first("setProjectTitle"), nullptr);
    EXPECT_EQ(bench.log.first("setProjectTitle")->detail["title"], "Shop");
    EXPECT_EQ(bench.log.count("dropBrowserstackEngine"), 1);
    EXPECT_EQ(bench.log.count("startUpHttpServers"), 0);
    EXPECT_EQ(bench.checker.checked.back(), settings_file::in(folder));
}

// Key names match whatever their case ("PROJECTNAME"), except "extension" inside convertHtml.
// Unknown keys are ignored, and flags follow the text-and-number rule: "Yes", "-01" and 2 are
// true, "0" and " no" are false.
TEST_F(SettingsLoad, KeysAreReadWithTheirRules) {
    std::string folder = temp.project("b");
    ASSERT_EQ(openProject(bench, folder, R"({
        "PROJECTNAME": "Rules",
        "ignoreDir": [" /dist/ ", "/", "\t//x//", ""],
        "debug": "Yes", "lintScripts": "0", "sitemap": "-01", "useCompass": 2, "optimiseSVG": " no",
        "serverPort": "8080", "remoteDebugPort": 9222,
        "customRubyPath": "/usr/bin/env|/usr",
        "customTodos": [{"fileTypes": "js, css", "regex": "TODO"}, {"fileTypes": "js", "regex": "FIXME"},
                        {"regex": "unused"}],
        "convertHtml": {"Extension": ".php", "PATH": "out", "ignoreUrls": ["/a"], "relativepaths": true},
        "less": {"SOURCEMAP": "true"},
        "reload": "250",
        "autoPrefixer": ["not", "an", "object"],
        "routes": [{"route": "/a", "redirect": null}],
        "serverHostname": "",
        "description-that-is-unknown": 1
    })"),
              "");
    ConfigValues v = now();
    EXPECT_EQ(v.projectName, "Rules");
    // Cleaned names: " /dist/ " gives "dist", "/" stays, "\t//x//" gives "/x/", and "" is kept.
    EXPECT_EQ(v.ignoreDirs, (std::vector<std::string>{"dist", "/", "/x/", ""}));
    EXPECT_TRUE(v.debug);
    EXPECT_FALSE(v.lintScripts);
    EXPECT_TRUE(v.sitemap);
    EXPECT_TRUE(v.useCompass);
    EXPECT_FALSE(v.optimiseSVG);
    EXPECT_EQ(v.serverPort, 8080);
    // The text "8080" is read as a whole number into both serverPort and actualServerPort.
    EXPECT_EQ(v.actualServerPort, 8080);
    EXPECT_EQ(v.remoteDebugPort, 9222);
    // customRubyPath is split at '|' into the Ruby and the gem path; the whole text stays in
    // actualCustomRubyAndGem.
    EXPECT_EQ(v.customRubyPath, "/usr/bin/env");
    EXPECT_EQ(v.customGemPath, "/usr");
    EXPECT_EQ(v.actualCustomRubyAndGem, "/usr/bin/env|/usr");
    EXPECT_EQ(v.customTodos, (std::map<std::string, std::string>{{"js", "FIXME"}, {" css", "TODO"}}));
    EXPECT_EQ(v.convertHtml.extension, ".html");  // only "extension" spelled exactly counts
    EXPECT_EQ(v.convertHtml.path, "out");
    EXPECT_EQ(v.convertHtml.ignoreUrls, std::vector<std::string>{"/a"});
    EXPECT_TRUE(v.convertHtml.relativePaths);
    EXPECT_TRUE(v.lessSourceMap);
    EXPECT_FALSE(v.lessLineNumbers);
    EXPECT_EQ(v.reload, 250);
    // An autoPrefixer that is not an object becomes an empty object instead of failing the load.
    EXPECT_EQ(v.autoPrefixer, ordered_json::object());
    EXPECT_TRUE(v.routes[0]["redirect"].is_null());
    EXPECT_EQ(v.serverHostname, "");  // present, even empty: no host choice asked
    EXPECT_EQ(bench.log.count("getHostname"), 0);
}

TEST_F(SettingsLoad, UnusablePortsAndRubyPathsLeaveTheirFieldsUnset) {
    std::string folder = temp.project("c");
    ASSERT_EQ(openProject(bench, folder,
                          R"({"projectName":"C","serverPort":"abc","customRubyPath":"/usr/bin/env|/usr|/usr"})"),
              "");
    ConfigValues v = now();
    // "abc" is no whole number, so both port fields stay unset.
    EXPECT_EQ(v.serverPort, std::nullopt);
    EXPECT_EQ(v.actualServerPort, std::nullopt);
    // Three parts separated by '|' are unusable: both paths stay unset, though the text is kept as
    // given.
    EXPECT_EQ(v.customRubyPath, std::nullopt);
    EXPECT_EQ(v.customGemPath, std::nullopt);
    EXPECT_EQ(v.actualCustomRubyAndGem, "/usr/bin/env|/usr|/usr");

    // A path pair whose gem folder does not exist also leaves customRubyPath unset.
    ASSERT_EQ(reloadProject(bench, R"({"projectName":"C","customRubyPath":"/usr/bin/env|/nonexistent/gems"})"), "");
    EXPECT_EQ(now().customRubyPath, std::nullopt);
}

TEST_F(SettingsLoad, AnEmptyIgnoreListIgnoresNothing) {
    ASSERT_EQ(openProject(bench, temp.project("c"), R"({"projectName":"C"})"), "");
    ASSERT_EQ(reloadProject(bench, R"({"projectName":"C","ignoreDir":[]})"), "");
    EXPECT_TRUE(now().ignoreDirs.empty());  // an empty list ignores nothing; "ignore" is only the default
}

// type, templateDirectory, templateDefaultPage, preprocessorStyleOutput and
// preprocessorScriptOutput carry over when the new file lacks them; templateDefaultLayout and
// preprocessorLocations do not.
TEST_F(SettingsLoad, FiveSettingsAreKeptFromTheProjectOpenedBefore) {
    ASSERT_EQ(openProject(bench, temp.project("b1"), R"({"projectName":"One","type":"vantrel",
        "templateDirectory":"views","templateDefaultPage":"home","preprocessorStyleOutput":"css",
        "preprocessorScriptOutput":"js","templateDefaultLayout":"main","preprocessorLocations":["src"]})"),
              "");
    ASSERT_EQ(openProject(bench, temp.project("b2"), R"({"projectName":"Two"})"), "");
    ConfigValues v = now();
    EXPECT_EQ(v.type, "vantrel");
    EXPECT_EQ(v.templateDirectory, "views");
    EXPECT_EQ(v.templateDefaultPage, "home");
    EXPECT_EQ(v.preprocessorStyleOutput, "css");
    EXPECT_EQ(v.preprocessorScriptOutput, "js");
    EXPECT_EQ(v.templateDefaultLayout, "");
    EXPECT_EQ(v.preprocessorLocations, std::nullopt);
}

// Each bad file fails the reload, leaves the config equal to the good one, announces nothing,
// starts nothing, and sends exactly one "Setup Config Error" event with its error class.
TEST_F(SettingsLoad, BadFilesFailAndChangeNothing) {
    struct Case {
        const char* settings;
        std::string checkerError;  // the checker's answer, when it rejects the file
        std::string result;
        std::string errorClass;  // analytics "Error"; empty: no event
    };
    const Case cases[] = {
        {R"({"projectName":"X"})", "unexpected token at '}' (line 1)", "unexpected token at '}' (line 1)", "check"},
        {R"({"projectName":"X"})", kNoSystemRubyError, kNoSystemRubyError, "no-system-ruby"},
        {R"({"projectName":"X",})", "", "", "parse"},  // accepted by Ruby, not by our reader
        {R"([1,2])", "", kNotAnObjectError, "not-object"},
        {R"({"projectDescription":"x"})", "", R"("projectName" is missing)", "missing:projectName"},
        {R"({"projectName":null})", "", R"("projectName" is missing)", "missing:projectName"},
        {R"({"projectName":7})", "", R"("projectName" must be a text)", "kind:projectName"},
        {R"({"projectName":"X","ignoreDir":"a,b"})", "", R"("ignoreDir" must be a list of texts)", "kind:ignoreDir"},
        {R"({"projectName":"X","customTodos":[{"fileTypes":"js"}]})", "", R"("customTodos" entries need "regex")",
         "customTodos:regex"},
        {R"({"projectName":"X","convertHtml":"x"})", "", R"("convertHtml" must be an object)", "kind:convertHtml"},
        {R"({"projectName":"X","debug":[true]})", "", R"("debug" must be true or false)", "kind:debug"},
        {R"({"projectName":"X","serverPort":true})", "", R"("serverPort" must be a number)", "kind:serverPort"},
        {R"({"projectName":"X","reload":"soon"})", "", R"("reload" must be a number)", "kind:reload"},
        // Kinds are checked in table order: "ignoreDir" comes before "routes".
        {R"({"projectName":"X","routes":3,"ignoreDir":3})", "", R"("ignoreDir" must be a list of texts)",
         "kind:ignoreDir"},
        {R"({"projectName":"X","preprocessorLocations":"src"})", "",
         R"("preprocessorLocations" must be a list of texts)", "kind:preprocessorLocations"},
    };
    std::string folder = temp.project("good");
    ASSERT_EQ(openProject(bench, folder, R"({"projectName":"Good","serverPort":8000})"), "");
    const ordered_json good = configJson(now());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        bench.log.calls.clear();
        bench.analytics.entries.clear();
        // The checker is given the rejection text with its class; an empty text resets it to its
        // default answer so the file gets past the checker.
        bench.checker.answer = {c.checkerError, c.checkerError == kNoSystemRubyError ? "no-system-ruby" : "check"};
        if (c.checkerError.empty()) bench.checker.answer = {};
        std::string result = reloadProject(bench, c.settings);
        // The reader's parse error text varies, so only "parse error" is looked for.
        if (c.errorClass == "parse") {
            EXPECT_NE(result.find("parse error"), std::string::npos) << result;
        } else {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(configJson(now()), good);
        EXPECT_EQ(bench.log.count("projectname"), 0);
        EXPECT_EQ(bench.log.count("startUpHttpServers"), 0);
        EXPECT_EQ(bench.log.count("dropBrowserstackEngine"), 0);
        ASSERT_EQ(bench.analytics.entries.size(), 1u);
        EXPECT_EQ(bench.analytics.entries[0].name, "Setup Config Error");
        EXPECT_EQ(bench.analytics.entries[0].properties, ordered_json({{"Error", c.errorClass}}));
    }
}

// A settings file of the old structure, refused, and the error sheets it brings up.
class OldProjectLoad : public SettingsLoad {
protected:
    // The "project" key marks the old structure, which is refused.
    std::string openOldProject() { return openProject(bench, temp.project("old"), R"({"project":1,"projectName":"a"})"); }
    void showTheError() { bench.app().configError(openOldProject()); }
};

TEST_F(OldProjectLoad, AnOldProjectIsRefused) {
    EXPECT_EQ(openOldProject(), "Old project structure");
    // A refused first load leaves projectName unset.
    EXPECT_EQ(now().projectName, std::nullopt);
}

TEST_F(OldProjectLoad, TheErrorShowsAWarningAndTheDetailsSheet) {
    // configError shows two sheets: the warning with only OK, then the details ending with the
    // load error.
    showTheError();
    ASSERT_EQ(bench.sheets.all.size(), 2u);
    EXPECT_EQ(bench.sheets.all[0].messageText, "Warning!");
    EXPECT_EQ(bench.sheets.all[0].informativeText,
              "The Vantrel configuration file for this project is not valid, if this is an old project please "
              "upgrade this file before continuing");
    EXPECT_EQ(bench.sheets.all[1].messageText, "There is a problem with your vantrel.json");
    const std::string& details = bench.sheets.all[1].informativeText;
    EXPECT_EQ(details.rfind("Please check ", 0), 0u);
    EXPECT_NE(details.find("/vantrel to check the file vantrel.json is valid.  Vantrel will now close.\n\n"),
              std::string::npos);
    EXPECT_TRUE(details.ends_with("More details: Old project structure")) << details;
    EXPECT_EQ(bench.sheets.all[0].buttons, std::vector<std::string>{"OK"});
}

TEST_F(OldProjectLoad, OnlyTheWarningsOkButtonQuits) {
    showTheError();
    EXPECT_EQ(bench.log.count("quit"), 0);
    bench.sheets.endFront(kAlertFirstButtonReturn + 1);  // not the first button: nothing
    EXPECT_EQ(bench.log.count("quit"), 0);
    // endFront with no argument ends the front sheet with its first button, OK, which quits once.
    bench.sheets.endFront();
    EXPECT_EQ(bench.log.count("quit"), 1);
}

// A project that asks for Ruby to be detected, opened once.
class CustomRubyLoad : public SettingsLoad {
protected:
    // An ASSERT in a helper returns only from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    void openWithCustomRuby() {
        ASSERT_EQ(openProject(bench, temp.project("r"), R"({"projectName":"R","customRuby":true})"), "");
    }
};

TEST_F(CustomRubyLoad, CustomRubyIsDetectedOnOpening) {
    ASSERT_NO_FATAL_FAILURE(openWithCustomRuby());
    EXPECT_EQ(now().autoRuby, bench.detector.answer);
    // Detection runs once on opening, and its answer becomes autoRuby.
    EXPECT_EQ(bench.detector.asked, 1);
}

TEST_F(CustomRubyLoad, AUsablePathInTheFileMeansNoDetection) {
    ASSERT_NO_FATAL_FAILURE(openWithCustomRuby());
    ASSERT_EQ(reloadProject(bench, R"({"projectName":"R","customRuby":true,"customRubyPath":"/usr/bin/env|/usr"})"),
              "");
    // A usable path in the file skips detection: the count stays at the 1 from opening.
    EXPECT_EQ(bench.detector.asked, 1);
}

TEST_F(CustomRubyLoad, AFailedDetectionFailsTheLoadAndClearsOnlyTheAutoRuby) {
    ASSERT_NO_FATAL_FAILURE(openWithCustomRuby());
    bench.detector.answer = kCustomRubyErrorMarker;
    bench.log.calls.clear();
    // The "yes" text turns detection on; the error marker answer makes the reload fail with
    // kRubyNotFoundError and keeps the old name "R".
    EXPECT_EQ(reloadProject(bench, R"({"projectName":"Renamed","customRuby":"yes"})"), kRubyNotFoundError);
    EXPECT_EQ(bench.detector.asked, 2);
    ConfigValues v = now();
    EXPECT_EQ(v.autoRuby, "");  // the one change a failed detection makes
    EXPECT_EQ(v.projectName, "R");
    EXPECT_EQ(bench.log.count("startUpHttpServers"), 0);
    EXPECT_EQ(bench.analytics.entries.back().properties["Error"], "ruby-not-found");
}

TEST(SettingsRules, FlagsFollowTheTextAndNumberRule) {
    struct Case {
        ordered_json value;
        std::optional<bool> flag;
    };
    // Numbers are true unless zero. Texts are true for yes, true or t in any case, or for a whole
    // decimal number that is not zero, with optional leading blanks and sign ("-01", "+0009", "
    // \t7"). "00", "", "0x1" and "- 1" are false, and null, arrays and objects give no flag.
    const Case cases[] = {
        {true, true},        {false, false},      {0, false},          {-2, true},         {0.5, true},
        {"Yes", true},       {"yes", true},       {"True", true},      {"t", true},        {"no", false},
        {"0", false},        {"-01", true},       {"+0009", true},     {"  \t7", true},    {"00", false},
        {"", false},         {"false", false},    {"0x1", false},      {"- 1", false},     {nullptr, std::nullopt},
        {ordered_json::array(), std::nullopt},    {ordered_json::object(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsFlag(c.value), c.flag) << c.value.dump();
}

TEST(SettingsRules, IgnoredFolderNamesAreCleaned) {
    // Spaces and tabs around the name are trimmed, then one slash is taken off each end: "\t//x//"
    // gives "/x/". A lone "/" stays and "//" gives "/". A leading newline is not trimmed, so
    // "\n/x" is unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" /dist/ ", "dist"}, {"/", "/"},         {"\t//x//", "/x/"}, {"//", "/"}, {"a/", "a"},
        {"/a", "a"},          {"  ", ""},         {"", ""},           {"a b", "a b"}, {"\n/x", "\n/x"},
    };
    for (const auto& [name, cleaned] : cases) {
        EXPECT_EQ(RVAppDelegate::workOutIgnores({name}), std::vector<std::string>{cleaned}) << name;
    }
}

TEST(SettingsRules, PortTextsAreWholeNumbers) {
    EXPECT_EQ(settingsNumberText("8080"), 8080);
    EXPECT_EQ(settingsNumberText("-1"), -1);
    // Only whole numbers with an optional sign are accepted; inner spaces or trailing letters give
    // nothing, and there is no range check.
    EXPECT_EQ(settingsNumberText("70000"), 70000);  // stored as given; the port choice decides
    EXPECT_EQ(settingsNumberText("abc"), std::nullopt);
    EXPECT_EQ(settingsNumberText("80 80"), std::nullopt);
    EXPECT_EQ(settingsNumberText("8080abc"), std::nullopt);
    EXPECT_EQ(settingsNumberText(""), std::nullopt);
}

}  // namespace
