#include "app/RVAppDelegate.h"
#include "platform/Unbuilt.h"

namespace vantrel {

void RVAppDelegate::deployGithubPages() { Unbuilt::note("the GitHub Pages deploy"); }

}  // namespace vantrel
