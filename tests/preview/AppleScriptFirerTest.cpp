// Reloading browser tabs by script is not available here: the tab condition is still built as
// the script would use it, one line says so, and the answer is "ok".
#include <gtest/gtest.h>
#include "LogText.h"

#include "preview/AppleScriptFirer.h"

using namespace vantrel;
using Browser = AppleScriptFirer::Browser;

TEST(AppleScriptFirer, TabConditions) {
    struct Case {
        Browser browser;
        std::vector<std::string> parts;
        std::string condition;
    } cases[] = {
        {Browser::GoogleChrome, {}, R"( theTab's URL contains "file://" or theTab's URL contains "localhost" )"},
        {Browser::Safari, {}, R"( URL of thisTab contains "file://" or URL of thisTab contains "localhost" )"},
        {Browser::GoogleChrome, {"127.0.0.1:7781"}, R"( theTab's URL contains "127.0.0.1:7781" )"},
        {Browser::Safari, {"127.0.0.1:7781"}, R"( URL of thisTab contains "127.0.0.1:7781" )"},
        {Browser::GoogleChrome, {"localhost:7774", "shop.test"},
         R"( theTab's URL contains "localhost:7774" or theTab's URL contains "shop.test" )"},
        {Browser::Safari, {"localhost:7774", "shop.test"},
         R"( URL of thisTab contains "localhost:7774" or URL of thisTab contains "shop.test" )"},
        // Only the first "or" is cut, even when a part starts with one.
        {Browser::GoogleChrome, {"orange", "or"}, R"( theTab's URL contains "orange" or theTab's URL contains "or" )"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppleScriptFirer::tabCondition(c.browser, c.parts), c.condition) << c.condition;
    }
}

TEST(AppleScriptFirer, SaysTheReloadIsNotAvailableAndAnswersOk) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(AppleScriptFirer::google("css/site.css", {"127.0.0.1:7781"}), "ok");
    EXPECT_EQ(AppleScriptFirer::safari("", {}), "ok");
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(log,
              "browser-tab reload is not available on this system: Google Chrome tabs where theTab's URL contains "
              "\"127.0.0.1:7781\" would reload for \"css/site.css\"\n"
              "browser-tab reload is not available on this system: Safari tabs where URL of thisTab contains "
              "\"file://\" or URL of thisTab contains \"localhost\" would reload for \"\"\n");
}
