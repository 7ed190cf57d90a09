// The log lines of what the hub receives: every issue and to-do of any report (not only the
// watcher's), and every activity line, each on one line of standard error.
#include <gtest/gtest.h>
#include "LogText.h"

#include "app/DelegateFixture.h"

using namespace vantrel;

namespace {

struct HubLogLines : ::testing::Test, test::DelegateDoubles {
    void SetUp() override { wire(); }
};

TEST_F(HubLogLines, IssuesToDosAndActivitiesOfEverySenderAreLogged) {
    ::testing::internal::CaptureStderr();
    delegate->compassCreated(true);

    StatusReport report;
    report.status = "500";
    CompileResult warning;
    warning.filePath = "Node";
    warning.type = "warning";
    warning.exception = "The proxy stopped\nunexpectedly";
    report.compileErrors.push_back(warning);
    report.todos = {{"/p/css/a.css", "FIXME - Line 2", true}, {"/p/a.scss", "tidy - Line 1", false}};
    delegate->updateStatusBar(std::move(report));

    delegate->updateActivityLog("Compiled css/a.scss\nagain");
    MainQueue::drain();
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());

    for (const char* line : {"\nissue (warning) Compass: A Compass settings file has been created and added to the "
                             "root of the project \".compass/config.rb\".",
                             "\nissue (warning) Node: The proxy stopped\nunexpectedly\n",  // an issue keeps its breaks
                             "\ntodo (custom) /p/css/a.css: FIXME - Line 2\n", "\ntodo /p/a.scss: tidy - Line 1\n",
                             "\nactivity: Compiled css/a.scss again\n"})
        EXPECT_NE(("\n" + log).find(line), std::string::npos) << line << "\n---\n" << log;
    ASSERT_FALSE(delegate->activities()->empty());
    EXPECT_EQ(delegate->activities()->front().message(), "Compiled css/a.scss\nagain");
}

}  // namespace
