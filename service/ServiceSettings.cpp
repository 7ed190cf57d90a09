/*
 * Builds the service settings from environment variables, each falling back to its build-time
 * value, and derives the API host from the base URL.
 */
#include "service/ServiceSettings.h"

#include <cstdlib>

#include "platform/http/Client.h"

namespace vantrel {
namespace {

std::string setting(const char* name, const char* built) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(built);
}

// A whole number of seconds from 1 to a day; the built value when the variable holds anything else.
int seconds(const char* name, const char* built) {
    // The environment's text is tried first, then the build's; an empty one, more than five
    // characters or a non-digit skips it, which also keeps std::stoi from overflowing. Example:
    // "90" gives 90, while "0" or "90s" falls to the build value, and 60 when both fail.
    for (const std::string& text : {setting(name, built), std::string(built)}) {
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) continue;
        const int value = std::stoi(text);
        if (value >= 1 && value <= 86400) return value;
    }
    return 60;
}

}  // namespace

ServiceSettings ServiceSettings::current() {
    return {setting("VANTREL_API_BASE_URL", VANTREL_API_BASE_URL),
            setting("VANTREL_GITHUB_API_URL", VANTREL_GITHUB_API_URL),
            setting("VANTREL_BROWSERSTACK_PORT_SERVICE_URL", VANTREL_BROWSERSTACK_PORT_SERVICE_URL),
            setting("VANTREL_SERVICE_QUEUE_LABEL", VANTREL_SERVICE_QUEUE_LABEL),
            setting("VANTREL_GITHUB_QUEUE_LABEL", VANTREL_GITHUB_QUEUE_LABEL),
            setting("VANTREL_GITHUB_WEB_URL", VANTREL_GITHUB_WEB_URL),
            setting("VANTREL_GITHUB_RAW_URL", VANTREL_GITHUB_RAW_URL),
            setting("VANTREL_ACCOUNT_SITE_URL", VANTREL_ACCOUNT_SITE_URL),
            seconds("VANTREL_GIT_STALL_SECONDS", VANTREL_GIT_STALL_SECONDS)};
}

std::string ServiceSettings::apiHost() const {
    if (apiBaseUrl.empty()) return "";
    return http::Client::hostOf(apiBaseUrl).value_or("");
}

}  // namespace vantrel
