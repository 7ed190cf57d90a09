// The log's entries: a time stamp and a level before each, a text of several lines kept as one
// entry with its further lines indented, and debug entries only when asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "LogText.h"
#include "core/LogLevel.h"

namespace vantrel {
namespace {

std::chrono::system_clock::time_point at(int hour, int minute, int second, int millis) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 1;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(millis);
}

TEST(Log, EntriesStartWithTheLocalTimeAndTheLevel) {
    struct Case {
        LogLevel level;
        std::string text;
        std::string entry;
    } cases[] = {
        {LogLevel::info, "preview at http://localhost:7774/", "2026-03-01 14:05:09.250 [info] preview at http://localhost:7774/\n"},
        {LogLevel::warning, "one\n", "2026-03-01 14:05:09.250 [warning] one\n"},  // a final break adds nothing
        {LogLevel::error, "Parse error on line 1:\n{\"a\": }\n------^\nExpecting 'STRING'",
         "2026-03-01 14:05:09.250 [error] Parse error on line 1:\n  {\"a\": }\n  ------^\n  Expecting 'STRING'\n"},
        {LogLevel::debug, "a\r\nb\rc", "2026-03-01 14:05:09.250 [debug] a\n  b\n  c\n"},
    };
    for (const auto& c : cases) {
        const std::string entry = logEntry(c.level, c.text, at(14, 5, 9, 250));
        EXPECT_EQ(entry, c.entry);
        // What the tests match: the text as said, its line breaks kept.
        std::string said = c.text;
        for (auto& ch : said)
            if (ch == '\r') ch = '\n';
        if (said.find("\n\n") != std::string::npos) said.replace(said.find("\n\n"), 2, "\n");
        if (said.back() != '\n') said.push_back('\n');
        EXPECT_EQ(test::plainLog(entry), said) << c.entry;
    }
}

TEST(Log, DebugEntriesAreWrittenOnlyWhenAskedFor) {
    // VANTREL_DEBUG is not set for this test program; the project's "debug" turns them on and off.
    ASSERT_EQ(std::getenv("VANTREL_DEBUG"), nullptr);
    EXPECT_FALSE(debugLogging());
    ::testing::internal::CaptureStderr();
    logDebug("hidden");
    setProjectDebugLogging(true);
    logDebug("shown");
    setProjectDebugLogging(false);
    logDebug("hidden again");
    logLine("said");
    EXPECT_EQ(test::plainLog(::testing::internal::GetCapturedStderr()), "shown\nsaid\n");
}

}  // namespace
}  // namespace vantrel
