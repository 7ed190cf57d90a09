/*
 * Gives the help site's base address; trimmed slashes let callers append paths beginning with "/".
 */
#include "app/HelpSite.h"

#include <cstdlib>

namespace vantrel {

std::string helpSiteUrl() {
    const char* env = std::getenv("VANTREL_HELP_URL");
    std::string url = env && *env ? std::string(env) : std::string(VANTREL_HELP_URL);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace vantrel
