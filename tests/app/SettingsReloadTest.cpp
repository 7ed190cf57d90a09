// Reloading the open project's settings: which changes restart the servers, and that a failed
// reload keeps the running settings.
#include <gtest/gtest.h>
#include "LogText.h"

#include "SettingsTestSupport.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Every server-relevant value is given explicitly, so each case below differs from it in a known
// way.
const char* kBase =
    R"({"projectName":"C","templateDirectory":"views","serverPort":8000,"remoteDebugPort":0,
        "sass":{"outputStyle":"compressed","lineNumbers":true},"debug":false,"routes":[]})";

class SettingsReload : public ::testing::Test {
protected:
    // SetUp asserts that the open succeeds. A failed open ends the test before its body runs.
    void SetUp() override { ASSERT_EQ(openProject(bench, temp.project("c"), kBase), ""); }
    ProjectsFolder temp;
    SettingsBench bench;
};

TEST_F(SettingsReload, OnlyServerSettingsRestartTheServers) {
    struct Case {
        const char* settings;
        bool restart;
    };
    // The first two cases change only keys that leave the servers running. They reorder sass keys,
    // give ports as numeric strings and leave out templateDirectory, debug and routes. Each later
    // case changes one value that the servers use.
    const Case cases[] = {
        {R"({"projectName":"C2","templateDirectory":"pages","serverPort":8000,"remoteDebugPort":0,"debug":true,
             "sass":{"lineNumbers":true,"outputStyle":"compressed"},"routes":[{"route":"/x"}]})",
         false},
        {R"({"projectName":"C","serverPort":"8000","remoteDebugPort":"0","sass":{"lineNumbers":true,"outputStyle":"compressed"}})",
         false},
        {R"({"projectName":"C","serverPort":8001,"remoteDebugPort":0,"preprocessorLocations":["src"],
             "sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":0,"ignoreDir":["x"],
             "sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":0,"sass":{"outputStyle":"nested","lineNumbers":true}})",
         true},
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":9222,"sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":0,"followLeader":false,
             "sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":0,"serverHostname":"",
             "sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},  // none and "" differ
        {R"({"projectName":"C","remoteDebugPort":0,"sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},  // a port that went missing
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":0,"less":{"lineNumbers":true},
             "sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},
        {R"({"projectName":"C","serverPort":8000,"remoteDebugPort":0,"customTodos":[{"fileTypes":"js","regex":"X"}],
             "sass":{"outputStyle":"compressed","lineNumbers":true}})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Each case starts from the base settings. The log is cleared after this reset, so only
        // the case's own reload is counted.
        reloadProject(bench, kBase);  // back to the base, whatever it restarts
        bench.log.calls.clear();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(reloadProject(bench, c.settings), "");
        std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(bench.log.count("startUpHttpServers"), c.restart ? 1 : 0);
        // The log must say "restarting" exactly when startUpHttpServers was called, so the log
        // text and the actual restart stay in step.
        EXPECT_EQ(log.find("restarting") != std::string::npos, c.restart) << log;
    }
}

// No value of a server key makes every reload a change: the same file loaded again restarts
// nothing (a port that reads as no number is unset, as a missing one is).
TEST_F(SettingsReload, TheSameFileReloadedRestartsNothingWhateverItsServerKeysHold) {
    // These values cover empty and non-numeric strings, out-of-range, negative and fractional
    // numbers, and odd nested sass content.
    const char* values[] = {
        R"("remoteDebugPort":"")",    R"("remoteDebugPort":"x")",      R"("remoteDebugPort":1e20)",
        R"("remoteDebugPort":-1)",    R"("remoteDebugPort":70000)",    R"("remoteDebugPort":"  ")",
        R"("remoteDebugPort":1.5)",   R"("remoteDebugPort":-1e300)",   R"("serverPort":"")",
        R"("serverPort":"x")",        R"("serverPort":1e20)",          R"("serverPort":-5)",
        R"("serverPort":0)",          R"("serverHostname":"")",        R"("serverHostname":"no such host")",
        R"("simpleModePartnerServer":"")", R"("simpleModePartnerServer":"x")",
        R"("sass":{"precision":1e20,"x":[null,{}]})",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string file = std::string(R"({"projectName":"C",)") + value + "}";
        // The first reload of the file may restart the servers. The log is cleared only after it,
        // so the count covers just the second, identical reload.
        reloadProject(bench, kBase);
        ASSERT_EQ(reloadProject(bench, file), "");
        bench.log.calls.clear();
        ASSERT_EQ(reloadProject(bench, file), "");
        EXPECT_EQ(bench.log.count("startUpHttpServers"), 0);
    }
    // An unusable debug port reads as none.
    ASSERT_EQ(reloadProject(bench, R"({"projectName":"C","remoteDebugPort":"x"})"), "");
    // A debug port of "x" is stored as 0, the same value as no port.
    EXPECT_EQ(bench.app().config().snapshot()->remoteDebugPort, 0);
}

// The servers, once restarted, store the port they chose; a reload that changes the port
// restarts them.
class SettingsReloadRestart : public SettingsReload {
protected:
    void reloadOnANewPort() {
        // The hook runs during the restart and stores 54321 as the servers' chosen port. This
        // mimics servers that report the port they actually bound.
        bench.host.onStartUp = [this] { bench.app().config().setServerPort(54321); };
        bench.log.calls.clear();
        // serverPort changes from 8000 to 8001, which forces exactly one restart. The other keys
        // are checked in the restart's config detail.
        ASSERT_EQ(reloadProject(bench, R"({"projectName":"C","serverPort":8001,"preprocessorLocations":["src"],
                                           "templateDefaultLayout":"main","sass":{"outputStyle":"compressed","lineNumbers":true}})"),
                  "");
    }
};

TEST_F(SettingsReloadRestart, TheRestartSeesTheNewSettings) {
    ASSERT_NO_FATAL_FAILURE(reloadOnANewPort());
    const Call* restart = bench.log.first("startUpHttpServers");
    ASSERT_NE(restart, nullptr);
    // The config passed to startUpHttpServers must already hold the new file's values, so the
    // restart happens after the new settings are in place.
    EXPECT_EQ(restart->detail["config"]["preprocessorLocations"], ordered_json::array({"src"}));
    EXPECT_EQ(restart->detail["config"]["templateDefaultLayout"], "main");
    EXPECT_EQ(restart->detail["config"]["serverPort"], 8001);
    EXPECT_EQ(bench.log.count("startUpHttpServers"), 1);
    // The engine is dropped exactly once together with the single restart.
    EXPECT_EQ(bench.log.count("dropBrowserstackEngine"), 1);
}

TEST_F(SettingsReloadRestart, TheLoadKeepsThePortTheRestartChose) {
    ASSERT_NO_FATAL_FAILURE(reloadOnANewPort());
    // After the load finishes, the snapshot keeps the 54321 stored by the restart hook in
    // serverPort, and the file's 8001 in actualServerPort. The load therefore does not overwrite
    // what the restart wrote.
    EXPECT_EQ(bench.app().config().snapshot()->serverPort, 54321);
    EXPECT_EQ(bench.app().config().snapshot()->actualServerPort, 8001);
}

TEST_F(SettingsReload, AFailedReloadKeepsTheRunningSettings) {
    bench.log.calls.clear();
    // The string "a,b" for ignoreDir makes the reload fail. The returned message names the
    // offending key.
    std::string result = reloadProject(bench, R"({"projectName":"D","ignoreDir":"a,b"})");
    EXPECT_NE(result.find("ignoreDir"), std::string::npos) << result;
    auto v = bench.app().config().snapshot();
    EXPECT_EQ(v->projectName, "C");
    EXPECT_EQ(v->templateDirectory, "views");
    EXPECT_EQ(v->serverPort, 8000);
    EXPECT_EQ(v->ignoreDirs, std::vector<std::string>{"ignore"});
    // A failed reload posts no name, sets no title and restarts nothing.
    EXPECT_EQ(bench.log.count("projectname"), 0);
    EXPECT_EQ(bench.log.count("setProjectTitle"), 0);
    EXPECT_EQ(bench.log.count("startUpHttpServers"), 0);
}

TEST_F(SettingsReload, ALoadKeepsCollectionsWrittenMeanwhile) {
    auto collection = std::make_shared<const ordered_json>(ordered_json{{"/blog/hello", {{"title", "Hello"}}}});
    auto store = std::make_shared<const ordered_json>(ordered_json{{"blog", ordered_json::object()}});
    // The collections are stored outside any settings file, as if written by something else while
    // the project was open.
    bench.app().config().setCollections(collection, store);
    ASSERT_EQ(reloadProject(bench, R"({"projectName":"C3"})"), "");
    auto v = bench.app().config().snapshot();
    EXPECT_EQ(v->projectName, "C3");
    // The shared pointers are compared directly, so the reload must carry over the very same
    // objects.
    EXPECT_EQ(v->collection, collection);  // the same shared value, not a copy
    EXPECT_EQ(v->collectionStore, store);
}

// Opening another project while one is open, after a host was chosen.
class SettingsReopen : public SettingsReload {
protected:
    void openAnotherAfterChoosingAHost() {
        // The log is cleared after a host is chosen, so the counts cover only the open that
        // follows.
        bench.app().setSelectedHostname("10.0.0.2");
        bench.log.calls.clear();
        ASSERT_EQ(openProject(bench, temp.project("other"), R"({"projectName":"O","serverPort":9000})"), "");
    }
};

TEST_F(SettingsReopen, OpeningAProjectClearsTheChosenHost) {
    ASSERT_NO_FATAL_FAILURE(openAnotherAfterChoosingAHost());
    // Opening another project resets the chosen host to empty.
    EXPECT_EQ(bench.app().selectedHostname(), "");
}

TEST_F(SettingsReopen, OpeningAProjectNeverRestartsTheServers) {
    ASSERT_NO_FATAL_FAILURE(openAnotherAfterChoosingAHost());
    // Even with a different serverPort, opening a project makes no startUpHttpServers call; only a
    // reload does that.
    EXPECT_EQ(bench.log.count("startUpHttpServers"), 0);
}

}  // namespace
