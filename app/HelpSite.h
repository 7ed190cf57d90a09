#pragma once
// The documentation web site: what the help button, the "Vantrel Help" menu item, the page after
// a failed publish and the simple-mode page open. VANTREL_HELP_URL from the environment when it is
// set and not empty, else the build's address; read at each call, no trailing "/".
#include <string>

namespace vantrel {

std::string helpSiteUrl();

}  // namespace vantrel
