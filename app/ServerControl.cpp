/*
 * Records each server request through Unbuilt::note instead of starting anything; both start-up
 * calls then switch to the working view, and the host name is always "localhost".
 */
#include "app/ServerControl.h"

#include "platform/Unbuilt.h"

namespace vantrel {

namespace {
constexpr const char* kServers = "the preview server, the simple-mode proxy and the remote inspector";
}

void UnbuiltServerControl::startUpHttpServers() {
    Unbuilt::note(kServers);
    // With no callback given at construction the view stays as it is.
    if (goToWorkingView_) goToWorkingView_();
}

void UnbuiltServerControl::instantiateHttpServerAndFileWatcher() {
    Unbuilt::note(kServers);
    if (goToWorkingView_) goToWorkingView_();
}

std::string UnbuiltServerControl::getHostname() {
    Unbuilt::note("the machine's host-name choice");
    return "localhost";
}

void UnbuiltServerControl::createDropboxFile() { Unbuilt::note("the file-watching self-test"); }

}  // namespace vantrel
