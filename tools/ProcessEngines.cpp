/*
 * Engines for features that are not built in: each one notes this, and the two Node engines then
 * call failed_ when it is set.
 */
#include "tools/ProcessEngines.h"

#include "platform/Unbuilt.h"

namespace vantrel {

void UnbuiltNodeEngine::connect() {
    Unbuilt::note("the simple-mode proxy");
    if (failed_) failed_();
}

void UnbuiltNodeTesterEngine::connect() {
    Unbuilt::note("the remote inspector");
    if (failed_) failed_();
}

void UnbuiltBrowserstackEngine::connect() { Unbuilt::note("the BrowserStack tunnel"); }

}  // namespace vantrel
