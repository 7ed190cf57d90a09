#pragma once
// FileWatcher is the preview server object (the name is historical): one HTTP server whose
// connections are the preview router, the template pages and the live refresh the router hands
// over to, and the project's watching. It is made once and serves every project opened in the
// run; the delegate stops it, points it at the new root and starts it again.
//
// Watching (`setupEventListener`, `stopWatching`) is done by a separate component that this
// object forwards to; until one is given, a stand-in notes that watching is not built.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/http/Server.h"
#include "preview/PreviewHost.h"
#include "preview/PreviewServer.h"
#include "preview/RubyPageEngines.h"
#include "preview/TemplatePages.h"
#include "service/ModelSourceService.h"

namespace vantrel {

class FileWatcher final : public PreviewServer {
public:
    // `host` and `models` must outlive this object; `live` answers the live-refresh rules;
    // the template pages fetch remote page models through `models`.
    FileWatcher(PreviewHost& host, std::shared_ptr<LiveRefresh> live, ModelSourceService& models);
    ~FileWatcher() override;

    // PreviewServer
    void stop() override;
    void setDocumentRoot(const std::filesystem::path& root) override;
    void setPort(long long port) override;
    void setDomain(const std::string& domain) override { domain_ = domain; }
    PreviewServerStart start() override;
    int listeningPort() const override { return server_.listeningPort(); }
    const std::string& domain() const { return domain_; }
    std::filesystem::path documentRoot() const { return server_.documentRoot(); }

    // FileWatcherPort: forwarded to the watching component.
    void setupEventListener(const Config& config) override;
    void stopWatching() override;
    void setWatching(std::shared_ptr<FileWatcherPort> watching);

private:
    std::shared_ptr<LiveRefresh> live_;
    RubyPageEngines engines_;
    TemplatePages pages_;
    http::Server server_;  // after the parts its handlers use, so it goes before them
    std::shared_ptr<FileWatcherPort> watching_;
    std::string domain_ = "localhost";
    long long port_ = 0;
};

}  // namespace vantrel
