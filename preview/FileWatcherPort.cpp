/*
 * Both watching calls of the unbuilt port only log, through Unbuilt::note, that watching is
 * unbuilt.
 */
#include "preview/FileWatcherPort.h"

#include "platform/Unbuilt.h"

namespace vantrel {

void UnbuiltFileWatcherPort::setupEventListener(const Config&) { Unbuilt::note("file watching and the build pass"); }
void UnbuiltFileWatcherPort::stopWatching() { Unbuilt::note("file watching and the build pass"); }

}  // namespace vantrel
