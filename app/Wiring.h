#pragma once
// The wiring root: the one place where the program's object graph is built. It makes the
// delegate (which makes its own hub, live refresh, watching and process supervisor) from the
// settings and shell services, and gives it the makers of the parts a test replaces
// (app/Makers.h). The program, `vantrel-preview` and the test fixtures all build through here.
//
// What differs between them is what they pass: the windows, sheets, notifier, opener, clock,
// defaults, notification centre, analytics, settings checker, Ruby detector, session token,
// recent list and folders (`Platform`), and the makers (`Makers`: the program's own,
// `ProgramMakers`, or a test's doubles). Everything passed is borrowed and must outlive the
// wiring. Main thread only; the main queue (platform/MainQueue.h) is installed by the caller.
#include <filesystem>
#include <memory>

#include "service/ModelSourceFetch.h"
#include "app/Makers.h"
#include "app/RVAppDelegate.h"

namespace vantrel {

class AccountPorts;
class AccountScreenPorts;
class DelegateDeployHost;
class DelegatePublishHost;
class DeployJobs;
class HamlPublishViews;
class PublishFlow;
class ServicePublishPorts;
class EditorLauncher;
class WaitingWindow;

class Wiring {
public:
    struct Platform {
        Shell& shell;
        Sheets& sheets;
        DesktopNotifier& notifier;
        Opener& opener;
        Timers& timers;
        Defaults& defaults;
        NotificationCenter& notifications;
        Analytics& analytics;
        SettingsChecker& checker;
        RubyDetector& rubyDetector;
        SessionToken* token;      // null: no session is kept
        RecentDocuments* recent;  // null: no recent list
        WaitingWindow* waiting;   // null: the reachability check shows no window
        std::filesystem::path resources;
        std::filesystem::path applicationPath;
    };

    struct Makers {
        PreviewServerMaker& previewServers;
        ProcessEngineMaker& engines;
        Editor& editor;
    };

    // The program's own makers: preview server objects that are `FileWatcher`s fetching remote
    // page models over HTTP, the engines of the simple-mode proxy, the remote inspector and the
    // BrowserStack tunnel, and the editor launcher.
    class ProgramMakers final : PreviewServerMaker, ProcessEngineMaker, Editor {
    public:
        explicit ProgramMakers(NotificationCenter& notifications);
        ~ProgramMakers() override;
        Makers makers() { return {*this, *this, *this}; }

    private:
        std::shared_ptr<PreviewServer> makePreviewServer(PreviewHost& host, Watching& watching) override;
        std::shared_ptr<NodeEngine> makeNodeEngine(NodeEngineHost& host) override;
        std::shared_ptr<NodeTesterEngine> makeNodeTesterEngine(NodeEngineHost& host) override;
        std::shared_ptr<BrowserstackEngine> makeBrowserstackEngine(BrowserstackHost& host) override;
        void openInEditor(const std::filesystem::path& file) override;

        NotificationCenter& notifications_;
        HttpModelSource models_;
        std::unique_ptr<EditorLauncher> editor_;
    };

    // The program: its own makers.
    explicit Wiring(const Platform& platform);
    // A test: the makers it gives (doubles, or some of `ProgramMakers`).
    Wiring(const Platform& platform, Makers makers);
    ~Wiring();
    Wiring(const Wiring&) = delete;
    Wiring& operator=(const Wiring&) = delete;

    RVAppDelegate& delegate() { return *delegate_; }
    // What the account screens reach: the delegate, the client, the token, defaults, browser
    // and analytics of this wiring.
    AccountPorts& accountPorts();

private:
    void build(const Platform& platform, Makers makers);
    std::unique_ptr<ProgramMakers> own_;  // before the delegate, which uses them
    std::unique_ptr<ProjectQueue> projects_;  // the exports' queues; stopped before the delegate goes
    // Publishing and deploys (app/PublishPorts.h): made after the delegate, whose transfers and
    // queue jobs use them, and gone after it.
    std::unique_ptr<ServicePublishPorts> publishService_;
    std::unique_ptr<DelegatePublishHost> publishHost_;
    std::shared_ptr<DelegateDeployHost> deployHost_;
    std::unique_ptr<HamlPublishViews> publishViews_;
    std::unique_ptr<PublishFlow> publish_;
    std::unique_ptr<DeployJobs> deploys_;
    std::unique_ptr<RVAppDelegate> delegate_;
    std::unique_ptr<AccountScreenPorts> accountPorts_;
    DesktopNotifier* notifier_ = nullptr;  // its undelivered notices go to the shell while this lasts
};

}  // namespace vantrel
