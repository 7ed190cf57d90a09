// Loading with the application's own JSON checker and Ruby detection (real Ruby processes).
#include <algorithm>
#include <cstdlib>
#include "LogText.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "app/SettingsLoader.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class SettingsWithRuby : public ::testing::Test {
protected:
    void SetUp() override {
        // The real checker and login-shell detector replace the bench's defaults. rewire is then
        // called so the bench starts using them.
        bench.realChecker = &rubySettingsChecker();
        bench.realDetector = &loginShellRubyDetector();
        bench.rewire();
    }
    // WithoutSystemRubyNothingLoads sets this variable. Unsetting it after every test keeps it
    // from reaching later tests in the same process.
    void TearDown() override { ::unsetenv("VANTREL_SYSTEM_RUBY"); }

    ProjectsFolder temp;
    SettingsBench bench;
};

// A good project is open, then one whose settings file the checker rejects; the checker's
// answer and standard error are kept.
class BrokenFileWithRuby : public SettingsWithRuby {
protected:
    void openGoodThenBroken() {
        ASSERT_EQ(openProject(bench, temp.project("good"), R"({"projectName":"Good"})"), "");
        ::testing::internal::CaptureStderr();
        // The second open is expected to fail, and its stderr is captured so that the log can be
        // searched for the password.
        result = openProject(bench, temp.project("p"), R"({"projectName":"a","password":"s3cret",})");
        log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    }
    std::string result, log;
};

TEST_F(BrokenFileWithRuby, TheCheckersTextIsTheResult) {
    openGoodThenBroken();
    EXPECT_NE(result, "");
    // The result must be the checker's text, not the probe reader's "parse error at line" wording.
    EXPECT_EQ(result.find("parse error at line"), std::string::npos) << "our reader's text: " << result;
    ASSERT_EQ(bench.analytics.entries.size(), 1u);
    // Exactly one analytics entry is recorded, and it names only the check as the error source.
    EXPECT_EQ(bench.analytics.entries[0].properties, ordered_json({{"Error", "check"}}));
}

TEST_F(SettingsWithRuby, TheSheetNamesWhereTheReaderFoundTheFault) {
    // The comma missing at the end of line 4 is found at line 5, not where the object begins.
    const std::string result = openProject(bench, temp.project("comma"),
                                           "{\n  \"projectName\": \"x\",\n  \"type\": \"vantrel\",\n"
                                           "  \"serverPort\": 7781\n  \"debug\": true\n}\n");
    EXPECT_NE(result.find("(line 5, column "), std::string::npos) << result;
    EXPECT_EQ(result.find("(line 1)"), std::string::npos) << result;
}

TEST_F(BrokenFileWithRuby, NoSecretReachesTheLog) {
    openGoodThenBroken();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(BrokenFileWithRuby, TheOpenProjectStays) {
    openGoodThenBroken();
    EXPECT_EQ(bench.app().config().snapshot()->projectName, "Good");
}

TEST_F(SettingsWithRuby, WithoutSystemRubyNothingLoads) {
    ::setenv("VANTREL_SYSTEM_RUBY", "/nonexistent", 1);
    EXPECT_EQ(openProject(bench, temp.project("a"), R"({"projectName":"Shop"})"),
              "You need System Ruby at /usr/bin/ruby to run Vantrel");
    // Without the system Ruby, no project is loaded, so projectName stays unset.
    EXPECT_EQ(bench.app().config().snapshot()->projectName, std::nullopt);
}

TEST_F(SettingsWithRuby, TheLoginShellsRubyBecomesTheAutoRuby) {
    ASSERT_EQ(openProject(bench, temp.project("r"), R"({"projectName":"R","customRuby":true})"), "");
    std::string found = bench.app().config().snapshot()->autoRuby.value_or("");
    // The detected value must start with "/usr/bin/ruby|" and contain exactly two '|' separators.
    EXPECT_EQ(found.rfind("/usr/bin/ruby|", 0), 0u) << found;
    EXPECT_EQ(std::count(found.begin(), found.end(), '|'), 2) << found;
}

}  // namespace
