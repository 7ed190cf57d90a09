#pragma once
// The application's watching and refresh sending, wired to the delegate: one refresh sender for
// the run, sending through the delegate's live-refresh hub, and a watcher for every preview
// server object made. The delegate makes one and keeps it until it is destroyed (the hub
// outlives it); `shutdown` joins the threads. Its tasks for the main thread go to MainQueue.
#include <memory>

namespace vantrel {

class FileWatcher;
class GithubPagesPreparation;
class LiveRefreshHub;
class ModelSourceService;
class PreviewHost;
class PreviewServer;
class RefreshSender;
class RVAppDelegate;
class Timers;

class Watching {
public:
    // `timers` may be null (the settings re-check then runs at once).
    Watching(RVAppDelegate& delegate, std::shared_ptr<LiveRefreshHub> live, Timers* timers);
    ~Watching();
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

    RefreshSender& refreshSender() { return *sender_; }
    // A preview server object (`FileWatcher`) that watches with a watcher of its own and
    // fetches remote page models through `models`, which must outlive it.
    std::shared_ptr<PreviewServer> makeFileWatcher(PreviewHost& host, ModelSourceService& models);
    void shutdown();

private:
    RVAppDelegate& delegate_;
    Timers* timers_;
    std::shared_ptr<LiveRefreshHub> live_;
    class SenderHost;
    std::unique_ptr<SenderHost> senderHost_;
    std::unique_ptr<RefreshSender> sender_;
    std::unique_ptr<GithubPagesPreparation> pages_;
};

}  // namespace vantrel
