/*
 * Builds and tears down the program's object graph. Both constructors end in `build`. It makes the
 * export queue and bundles the platform's services with the makers into the settings and shell
 * services. From these it makes the delegate, then the publishing ports, publish flow and deploy
 * jobs that are handed back to it. Last it installs the image processor's callbacks, the account
 * ports and the shell fallback for undelivered notices. The destructor undoes this in reverse:
 * callbacks that point at the delegate are cleared and the queues stopped before the delegate is
 * destroyed.
 */
#include "app/Wiring.h"

#include "app/AccountScreenPorts.h"

#include "app/Shell.h"
#include "platform/DesktopNotifier.h"
#include "platform/EditorLauncher.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "tools/BrowserstackTunnel.h"
#include "tools/NodeProcesses.h"
#include "tools/ImageProcessor.h"
#include "tools/ProcessEngines.h"
#include "preview/PreviewServer.h"
#include "app/Watching.h"
#include "publish/ProjectQueue.h"
#include "app/PublishPorts.h"

namespace vantrel {

Wiring::ProgramMakers::ProgramMakers(NotificationCenter& notifications)
    : notifications_(notifications), editor_(std::make_unique<EditorLauncher>()) {}

Wiring::ProgramMakers::~ProgramMakers() = default;

// Every server made fetches page models through this object's one HTTP model source, so the
// servers rely on these makers staying alive.
std::shared_ptr<PreviewServer> Wiring::ProgramMakers::makePreviewServer(PreviewHost& host, Watching& watching) {
    return watching.makeFileWatcher(host, models_);
}

// Each call makes a new engine bound to the given host; nothing is cached here.
std::shared_ptr<NodeEngine> Wiring::ProgramMakers::makeNodeEngine(NodeEngineHost& host) {
    return std::make_shared<ProxyNodeEngine>(host);
}

std::shared_ptr<NodeTesterEngine> Wiring::ProgramMakers::makeNodeTesterEngine(NodeEngineHost& host) {
    return std::make_shared<InspectorNodeEngine>(host);
}

std::shared_ptr<BrowserstackEngine> Wiring::ProgramMakers::makeBrowserstackEngine(BrowserstackHost& host) {
    return std::make_shared<BrowserstackTunnelEngine>(host);
}

void Wiring::ProgramMakers::openInEditor(const std::filesystem::path& file) { editor_->open(file); }

// `own_` is set before `build` runs, since the makers passed are references into it.
Wiring::Wiring(const Platform& platform) : own_(std::make_unique<ProgramMakers>(platform.notifications)) {
    build(platform, own_->makers());
}

// Here `own_` stays null: the test's makers are used as given and must outlive the wiring.
Wiring::Wiring(const Platform& platform, Makers makers) { build(platform, makers); }

void Wiring::build(const Platform& platform, Makers makers) {
    projects_ = std::make_unique<ProjectQueue>();
    SettingsServices settings{.host = nullptr,  // the delegate is its own
                              .sheets = &platform.sheets,
                              .analytics = &platform.analytics,
                              .checker = &platform.checker,
                              .rubyDetector = &platform.rubyDetector,
                              .defaults = &platform.defaults,
                              .notifications = &platform.notifications};
    // Taking the address of a reference field yields the object it refers to, so these pointers
    // stay valid after the `makers` copy goes out of scope when `build` returns.
    ShellServices shell{.shell = &platform.shell,
                        .token = platform.token,
                        .timers = &platform.timers,
                        .notifier = &platform.notifier,
                        .opener = &platform.opener,
                        .recent = platform.recent,
                        .previewServers = &makers.previewServers,
                        .engines = &makers.engines,
                        .editor = &makers.editor,
                        .projects = projects_.get(),
                        .waiting = platform.waiting,
                        .resources = platform.resources,
                        .applicationPath = platform.applicationPath};
    // The delegate comes after the queue because the shell services carry `projects_.get()`.
    delegate_ = std::make_unique<RVAppDelegate>(std::move(settings), std::move(shell));
    // Publishing and deploys talk to the service client and the delegate through these ports.
    publishService_ = std::make_unique<ServicePublishPorts>(*delegate_);
    publishHost_ = std::make_unique<DelegatePublishHost>(*delegate_, platform.shell, platform.opener);
    deployHost_ = std::make_shared<DelegateDeployHost>(*delegate_, platform.shell);
    publishViews_ = std::make_unique<HamlPublishViews>();
    publish_ = std::make_unique<PublishFlow>(PublishFlow::Parts{.config = delegate_->config(),
                                                                .defaults = platform.defaults,
                                                                .sheets = platform.sheets,
                                                                .analytics = platform.analytics,
                                                                .notifications = platform.notifications,
                                                                .opener = &platform.opener,
                                                                .views = *publishViews_},
                                             *publishService_, *publishHost_);
    deploys_ = std::make_unique<DeployJobs>(DeployJobs::Parts{.config = delegate_->config(),
                                                              .projects = projects_.get(),
                                                              .analytics = platform.analytics,
                                                              .defaults = platform.defaults,
                                                              .host = deployHost_},
                                            *publishService_);
    // Only once both exist can the delegate be given them; they are built from its settings, so
    // they cannot come before it.
    delegate_->setPublishing(*publish_, *deploys_);
    // The image optimisers' lines and a panic's quit reach this delegate.
    RVAppDelegate* delegate = delegate_.get();
    // The callbacks hold a plain pointer to the delegate, which is why the destructor installs
    // empty callbacks before resetting it.
    ImageProcessor::install({.activityLog = [delegate](const std::string& text) { delegate->updateActivityLog(text); },
                             .quit = [delegate] { delegate->quit(); },
                             .engineMaker = {}});
    accountPorts_ = std::make_unique<AccountScreenPorts>(*delegate_, platform.shell, platform.defaults, platform.opener,
                                                         platform.analytics, platform.token);
    // A desktop notice that no notification service took is shown in the main window instead.
    notifier_ = &platform.notifier;
    Shell* windows = &platform.shell;
    // The handler captures the shell by pointer; the destructor clears it first, before anything
    // else goes.
    notifier_->onUndelivered = [windows](const DesktopNotice& notice) { windows->showNotice(notice.title, notice.message); };
}

AccountPorts& Wiring::accountPorts() { return *accountPorts_; }

Wiring::~Wiring() {
    // A running export uses the delegate: it stops first. The delegate stops its server and joins
    // its threads before the makers go.
    if (notifier_) notifier_->onUndelivered = nullptr;
    if (projects_) projects_->shutdown();
    accountPorts_.reset();  // joins a token store under way
    // Emptying the callbacks drops the pointers to the delegate held outside it, before the
    // delegate is reset.
    ImageProcessor::install({});
    delegate_.reset();
    // The passes are joined: no PNG batch is queued from now on.
    ImageProcessor::shutdown();
}

}  // namespace vantrel
