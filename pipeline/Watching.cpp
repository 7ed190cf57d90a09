/*
 * Builds the preview's live-refresh server and refresh sender once, then makes file watchers that
 * share them. Their needs are wired to the application delegate through small forwarding lambdas.
 * The live server is made before the sender, because the sender's socket walk goes through that
 * server. makeFileWatcher pairs each new FileWatcher with a ProjectWatcher that holds the sender,
 * the pages preparation and the timers. The delegate is held by reference and must outlive this
 * object.
 */
#include "pipeline/Watching.h"

#include "app/RVAppDelegate.h"
#include "preview/FileWatcher.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "preview/LiveRefreshServer.h"
#include "publish/GithubPagesPreparation.h"

namespace vantrel {

Watching::Watching(RVAppDelegate& d, std::function<void(std::function<void()>)> postToMain, Timers* timers)
    : delegate_(d), postToMain_(std::move(postToMain)), timers_(timers),
      pages_(std::make_unique<InterimGithubPagesPreparation>()) {
    LiveRefreshServer::Services live;
    live.config = &d.config();
    live.guid = [&d] { return d.guid(); };
    live.pollUrl = [&d] { return d.pollUrl(); };
    live.setPollUrl = [&d](std::string url) { d.setPollUrl(std::move(url)); };
    live.socket = [&d] { return d.socket(); };
    live.liveSocket = [&d] { return d.liveSocket(); };
    // Reaches the sender through this object, and sender_ is only set at the end of the
    // constructor, so the server must not send before construction finishes.
    live.sendMessage = [this](const std::string& text) { sender_->sendMessage(text); };
    live.postToMain = postToMain_;
    live.devices = [&d] { return d.devices(); };
    live.updateDevices = [&d](const std::function<void(DeviceTable&)>& change, bool announce) {
        d.updateDevices(change, announce);
    };
    live_ = LiveRefreshServer::make(std::move(live));

    RefreshSender::Services refresh;
    refresh.config = &d.config();
    // Holds its own copy of live_, so the sender reaches the sockets without going through this
    // object.
    refresh.forEachSocket = [live = live_](const RefreshSender::SocketVisitor& visit) { live->forEachSocket(visit); };
    refresh.setGuid = [&d](std::string guid) { d.setGuid(std::move(guid)); };
    refresh.setPollUrl = [&d](std::string url) { d.setPollUrl(std::move(url)); };
    refresh.nodePort = [&d] { return d.nodePort(); };
    // The layout is copied into the posted task, and the settings change runs on the main thread.
    refresh.setTemplateDefaultLayout = [&d, post = postToMain_](std::string layout) {
        post([&d, layout] { d.config().setTemplateDefaultLayout(layout); });
    };
    sender_ = std::make_unique<RefreshSender>(std::move(refresh));
}

Watching::~Watching() { shutdown(); }

void Watching::shutdown() {
    // The destructor calls this too, so it runs a second time when a caller has already shut down.
    if (sender_) sender_->shutdown();
}

std::shared_ptr<PreviewServer> Watching::makeFileWatcher(PreviewHost& host) {
    auto server = std::make_shared<FileWatcher>(host, live_);
    ProjectWatcher::Services s;
    RVAppDelegate& d = delegate_;
    s.config = &d.config();
    s.postToMain = postToMain_;
    s.updateStatusBar = [&d](StatusReport report) { d.updateStatusBar(std::move(report)); };
    s.configMissing = [&d] { d.configMissing(); };
    s.showNotification = [&d](const std::string& code, const std::string& message, const std::string& title,
                              int priority) { d.showNotification(code, message, title, priority); };
    s.timers = timers_;
    s.refresh = sender_.get();
    s.githubPages = pages_.get();
    // The watcher belongs to the server object, which outlives it.
    s.documentRoot = [raw = server.get()] { return raw->documentRoot().string(); };
    server->setWatching(std::make_shared<ProjectWatcher>(std::move(s)));
    return server;
}

}  // namespace vantrel
