// The custom to-dos of a build pass: the settings' patterns applied to the changed folder's own
// files by exact extension, hidden files and subfolders left out, and a pattern that runs out of
// time given up for the rest of the pass. Also the log lines of to-dos.
#include <algorithm>
#include "LogText.h"

#include "WatcherTestSupport.h"
#include "pipeline/ReportLines.h"

namespace vantrel::test {
namespace {

class CustomToDosPhase : public WatcherFixture {
protected:
    // Starts watching, then saves in `folder` (relative, "" for the project) and returns the
    // report of the pass that follows.
    StatusReport passFor(const std::string& folder) {
        startWatching();
        stream().inject({{folder.empty() ? rootNoSlash() : root + folder, 0}});
        EXPECT_TRUE(finalReports(1));
        return reports.back();
    }
};

TEST_F(CustomToDosPhase, PatternsApplyByExactExtensionToTheFolderItself) {
    config.update([](ConfigValues& v) { v.customTodos = {{"css", "FIXME"}, {"js", ""}, {"txt", "HACK"}}; });
    const std::string a = write("css/a.css", "a { }\nb { } /* FIXME now */ FIXME\n");
    write("css/A.CSS", "FIXME upper-case extension\n");
    write("css/.b.css", "FIXME hidden\n");
    write("css/sub/c.css", "FIXME in a subfolder\n");
    write("css/d.js", "FIXME with an empty pattern\n");
    const std::string clean = write("css/clean.css", "nothing here\n");
    write("notes.txt", "HACK in another folder\n");

    const StatusReport report = passFor("css");
    ASSERT_EQ(report.todos.size(), 2u);
    for (const auto& todo : report.todos) {
        EXPECT_EQ(todo.file, a);
        EXPECT_TRUE(todo.custom);
        EXPECT_EQ(todo.message, "FIXME - Line 2");
    }
    // A scanned file is processed even without to-dos (its earlier ones go); no other is.
    EXPECT_TRUE(has(report.processedPaths, a));
    EXPECT_TRUE(has(report.processedPaths, clean));
    for (const char* other : {"css/A.CSS", "css/.b.css", "css/sub/c.css", "css/d.js", "notes.txt", "css/sub"})
        EXPECT_FALSE(has(report.processedPaths, root + other)) << other;
}

TEST_F(CustomToDosPhase, AnInvalidPatternFindsNothing) {
    config.update([](ConfigValues& v) { v.customTodos = {{"txt", "("}}; });
    const std::string f = write("notes.txt", "( here\n");
    const StatusReport report = passFor("");
    EXPECT_TRUE(report.todos.empty());
    EXPECT_TRUE(has(report.processedPaths, f));
    EXPECT_EQ(report.status, "200");
}

TEST_F(CustomToDosPhase, APatternThatRunsOutOfTimeIsGivenUpForThePass) {
    config.update([](ConfigValues& v) { v.customTodos = {{"txt", "(a+)+$"}, {"css", "FIXME"}}; });
    const std::string slow = std::string(40, 'a') + "b\n";
    const std::string first = write("slow/1.txt", slow);
    const std::string second = write("slow/2.txt", slow);
    const std::string sheet = write("slow/s.css", "FIXME\n");

    testing::internal::CaptureStderr();
    const StatusReport report = passFor("slow");
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());

    ASSERT_EQ(report.todos.size(), 1u);
    EXPECT_EQ(report.todos[0].file, sheet);
    EXPECT_TRUE(has(report.processedPaths, first));
    EXPECT_FALSE(has(report.processedPaths, second));
    size_t gaveUp = 0;
    for (size_t at = log.find("custom to-do pattern gave up"); at != std::string::npos;
         at = log.find("custom to-do pattern gave up", at + 1))
        ++gaveUp;
    EXPECT_EQ(gaveUp, 1u) << log;
}

TEST(ToDoLogLine, NamesTheFileAndMarksCustomPatterns) {
    EXPECT_EQ(reportLines::todoLogLine({"/p/css/a.css", "FIXME - Line 2", true}),
              "todo (custom) /p/css/a.css: FIXME - Line 2");
    EXPECT_EQ(reportLines::todoLogLine({"/p/a.scss", "tidy\rup - Line 1", false}),
              "todo /p/a.scss: tidy up - Line 1");
}

}  // namespace
}  // namespace vantrel::test
