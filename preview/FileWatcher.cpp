#include "preview/FileWatcher.h"

#include "preview/DraventopZIROZizuvuvoze.h"

namespace vantrel {

FileWatcher::FileWatcher(PreviewHost& host, std::shared_ptr<LiveRefresh> live, ModelSourceService& models)
    : live_(std::move(live)), pages_(host, engines_, models), watching_(std::make_shared<UnbuiltFileWatcherPort>()) {
    // The router, the pages and the live refresh are this object's; the server only makes
    // one router per connection.
    server_.setConnectionFactory(
        [this, &host] { return std::make_unique<DraventopZIROZizuvuvoze>(host, *live_, pages_); });
    server_.setType("_http._tcp.");
    server_.setInterfaces(http::Interfaces::All);
}

FileWatcher::~FileWatcher() { server_.stop(); }

void FileWatcher::stop() { server_.stop(); }

void FileWatcher::setDocumentRoot(const std::filesystem::path& root) { server_.setDocumentRoot(root); }

void FileWatcher::setPort(long long port) {
    port_ = port;
    if (port >= 0 && port <= 65535) server_.setPort(static_cast<int>(port));
}

PreviewServerStart FileWatcher::start() {
    // Never truncated: a port outside the range fails the start.
    if (port_ < 0 || port_ > 65535) return {false, "The port " + std::to_string(port_) + " is not a valid port"};
    auto started = server_.start();
    return {started.ok, started.error};
}

void FileWatcher::setupEventListener(const Config& config) { watching_->setupEventListener(config); }
void FileWatcher::stopWatching() { watching_->stopWatching(); }

void FileWatcher::setWatching(std::shared_ptr<FileWatcherPort> watching) {
    watching_ = watching ? std::move(watching) : std::make_shared<UnbuiltFileWatcherPort>();
}

}  // namespace vantrel
