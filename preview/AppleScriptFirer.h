#pragma once
// The second way of reloading pages: reloading the matching tabs of a running browser ("Google
// Chrome" or "Safari") by script. This system has no such scripting of browsers, so each call
// builds the tab condition it would use, says in one log line that the reload is not available
// here, and answers "ok" as the script runner would (its errors are never reported either).
// Pages still reload through their live-refresh socket.
//
// The tab condition: for each URL part, "or theTab's URL contains \"<part>\" " (Safari: "or URL
// of thisTab contains \"<part>\" ") is appended and the leading "or" is cut; no parts give the
// pages of files and of localhost.
#include <string>
#include <vector>

namespace vantrel {

struct AppleScriptFirer {
    enum class Browser { GoogleChrome, Safari };

    static std::string google(const std::string& url, const std::vector<std::string>& urlParts);
    static std::string safari(const std::string& url, const std::vector<std::string>& urlParts);

    static std::string tabCondition(Browser browser, const std::vector<std::string>& urlParts);
};

}  // namespace vantrel
