#include "service/ServiceSettings.h"

#include <cstdlib>

#include "platform/http/Client.h"

namespace vantrel {
namespace {

std::string setting(const char* name, const char* built) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(built);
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
            setting("VANTREL_ACCOUNT_SITE_URL", VANTREL_ACCOUNT_SITE_URL)};
}

std::string ServiceSettings::apiHost() const {
    if (apiBaseUrl.empty()) return "";
    return http::Client::hostOf(apiBaseUrl).value_or("");
}

}  // namespace vantrel
