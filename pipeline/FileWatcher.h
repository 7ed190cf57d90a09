#pragma once
// The preview server object: one HTTP server whose connections are the preview router, and
// the project's watching. It is made once and serves every project opened in the run; the
// delegate stops it, points it at the new root and starts it again.
//
// Watching (`setupEventListener`, `stopWatching`) is done by a separate component that this
// object forwards to; until one is given, a stand-in notes that watching is not built.
#include <memory>
#include <string>

#include "app/PreviewServer.h"
#include "platform/http/Server.h"

namespace vantrel {

class PreviewHost;

class FileWatcher final : public PreviewServer {
public:
    // `host` must outlive this object.
    explicit FileWatcher(PreviewHost& host);
    ~FileWatcher() override;

    // PreviewServer
    void stop() override;
    void setDocumentRoot(const std::filesystem::path& root) override;
    void setPort(long long port) override;
    void setDomain(const std::string& domain) override { domain_ = domain; }
    PreviewServerStart start() override;
    int listeningPort() const override { return server_.listeningPort(); }
    const std::string& domain() const { return domain_; }

    // FileWatcherPort: forwarded to the watching component.
    void setupEventListener(const Config& config) override;
    void stopWatching() override;
    void setWatching(std::shared_ptr<FileWatcherPort> watching);

    // The server itself, for its open WebSockets.
    http::Server& server() { return server_; }

private:
    http::Server server_;
    std::string domain_ = "localhost";
    long long port_ = 0;
    std::shared_ptr<FileWatcherPort> watching_;
};

}  // namespace vantrel
