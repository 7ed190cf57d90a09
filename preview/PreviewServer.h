#pragma once
// What the delegate asks of the preview server object (`FileWatcher`): the HTTP server half
// (document root, port, domain, start and stop) and the watching half of `FileWatcherPort`.
// Tests give a double whose starts can fail.
#include <filesystem>
#include <string>

#include "preview/FileWatcherPort.h"

namespace vantrel {

struct PreviewServerStart {
    bool ok = false;
    std::string error;  // the system's text when the start failed
};

class PreviewServer : public FileWatcherPort {
public:
    // Closes the listener and every connection; a stopped server may be started again.
    virtual void stop() = 0;
    virtual void setDocumentRoot(const std::filesystem::path& root) = 0;
    // 0 lets the system choose; a port outside 0-65535 makes the next start fail.
    virtual void setPort(long long port) = 0;
    // The host name the server is known by (used in the addresses it is shown under).
    virtual void setDomain(const std::string& domain) = 0;
    // Listens on every interface.
    virtual PreviewServerStart start() = 0;
    // The port listened on, 0 while stopped.
    virtual int listeningPort() const = 0;
};

}  // namespace vantrel
