/*
 * Logs which Chrome or Safari tabs a script would reload for a URL, in place of running a browser
 * script, then answers "ok". Both public calls go through the shared fire helper and the
 * tab-condition builder.
 */
#include "preview/AppleScriptFirer.h"

#include "core/Log.h"

namespace vantrel {
namespace {

std::string fire(AppleScriptFirer::Browser browser, const std::string& url, const std::vector<std::string>& urlParts) {
    const char* name = browser == AppleScriptFirer::Browser::Safari ? "Safari" : "Google Chrome";
    logLine(std::string("browser-tab reload is not available on this system: ") + name + " tabs where" +
            AppleScriptFirer::tabCondition(browser, urlParts) + "would reload for \"" + url + "\"");
    return "ok";
}

}  // namespace

std::string AppleScriptFirer::tabCondition(Browser browser, const std::vector<std::string>& urlParts) {
    const std::string test = browser == Browser::Safari ? "URL of thisTab contains \"" : "theTab's URL contains \"";
    // With no parts the condition is padded on both sides, like the built one below, so the log
    // reads "tabs where <condition>would reload".
    if (urlParts.empty()) return " " + test + "file://\" or " + test + "localhost\" ";
    std::string condition;
    for (const auto& part : urlParts) condition += "or " + test + part + "\" ";
    // Example: parts {"a","b"} build "or T a\" or T b\" ". Cutting two characters leaves " T a\"
    // or T b\" ", which keeps its leading space.
    return condition.substr(2);  // the leading "or"
}

std::string AppleScriptFirer::google(const std::string& url, const std::vector<std::string>& urlParts) {
    return fire(Browser::GoogleChrome, url, urlParts);
}

std::string AppleScriptFirer::safari(const std::string& url, const std::vector<std::string>& urlParts) {
    return fire(Browser::Safari, url, urlParts);
}

}  // namespace vantrel
