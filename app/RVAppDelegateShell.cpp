// The delegate with the shell: its construction from the shell's services (built by app/Wiring.h),
// the hosts it gives the status hub, the online service client and the preview server, shared
// state and the SettingsHost operations.
#include "app/RVAppDelegate.h"
#include "publish/ProjectQueue.h"

#include <stdexcept>

#include "core/LogLevel.h"
#include "core/Utilities.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/RecentDocuments.h"
#include "platform/http/Client.h"
#include "tools/ProcessSupervisor.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"
#include "preview/PreviewHost.h"
#include "preview/PreviewServer.h"
#include "app/Makers.h"
#include "app/SettingsFile.h"
#include "app/SessionToken.h"
#include "app/Shell.h"
#include "app/Watching.h"

namespace vantrel {

// The status hub's view of the delegate.
class RVAppDelegate::HubHost final : public StatusHubHost {
public:
    // Holds a reference to the delegate, which owns this host through hubHost_.
    explicit HubHost(RVAppDelegate& d) : d_(d) {}
    // Uses the shell's timers when they exist, otherwise the system clock.
    Clock::time_point now() const override { return d_.shell_.timers ? d_.shell_.timers->now() : Clock::now(); }
    void postToMain(std::function<void()> task) override { d_.post(std::move(task)); }
    void setConfigDebug(bool on) override {
        d_.config().setDebug(on);
        setProjectDebugLogging(on);
    }
    // Returns an empty result when no working directory is remembered. The path is built by string
    // concatenation, so the folder must end in a separator: "/p/" gives "/p/vantrel.json", but
    // "/p" gives "/pvantrel.json".
    SettingsReload reloadSettings() override {
        SettingsReload r;
        auto folder = d_.workingDirectory();
        if (!folder) return r;
        r.path = *folder + "vantrel.json";
        std::error_code ec;
        // A missing file, or one that is not a regular file, leaves fileExists false and error
        // empty.
        if (!std::filesystem::is_regular_file(r.path, ec)) return r;
        r.fileExists = true;
        // A nullopt from read reaches setupConfig as the too-large case. Passing false lets
        // changed server settings restart the servers.
        r.error = d_.setupConfig(settings_file::read(r.path), r.path, false);
        return r;
    }
    // Does nothing until a preview server exists.
    void setupEventListener() override {
        if (d_.httpServer_) d_.httpServer_->setupEventListener(d_.config());
    }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        d_.showNotification(code, message, title, priority);
    }
    void setStatusIcon(const std::string& name) override { d_.shell_.shell->setStatusItemImage(name); }
    void updateStrip(const std::string& code, bool todos, const std::string& percentage) override {
        d_.shell_.shell->updateStrip(code, todos, percentage);
    }
    void stripTodoShowing(bool todos) override { d_.shell_.shell->stripTodoShowing(todos); }
    // The lists travel as the hub's immutable snapshots: a report costs the observers no copy of
    // thousands of issues, let alone a JSON text of them.
    void postNotice(const HubNotice& notice) override {
        Notification note{notice.name, nullptr, notice.userInfo, {}};
        if (notice.issues) note.payload = notice.issues;
        else if (notice.todos) note.payload = notice.todos;
        d_.services_.notifications->post(std::move(note));
    }
    void setStatusText(const std::string& code) override { d_.shell_.shell->setStatusText(code); }
    void setTodoCount(const std::string& count) override { d_.shell_.shell->setTodoCount(count); }
    bool mainWindowMiniaturised() const override { return d_.shell_.shell->mainWindowMiniaturised(); }
    void deminiaturiseMainWindow() override { d_.shell_.shell->deminiaturiseMainWindow(); }
    // Reaches the observers that observeKey registered for "activities".
    void activitiesChanged() override { d_.keyNotices_.post("activities"); }

private:
    RVAppDelegate& d_;
};

// The preview server's view of the delegate (any thread).
class RVAppDelegate::ServerHost final : public PreviewHost {
public:
    explicit ServerHost(RVAppDelegate& d) : d_(d) {}
    // Each call returns a snapshot, so a reader on another thread keeps one consistent view.
    Config::Snapshot config() const override { return d_.config().snapshot(); }
    std::string socket() const override { return d_.socket(); }
    void setPollUrl(std::string url) override { d_.setPollUrl(std::move(url)); }
    std::filesystem::path resource(std::string_view name) const override { return d_.shell_.resources / std::string(name); }
    void openInEditor(const std::filesystem::path& file) override { d_.shell_.editor->openInEditor(file); }

private:
    RVAppDelegate& d_;
};

// The online service client's view of the delegate.
class RVAppDelegate::ApiHost final : public VantrelAPIHost {
public:
    explicit ApiHost(RVAppDelegate& d) : d_(d) {}
    void postToMain(std::function<void()> task) override { d_.post(std::move(task)); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        d_.showNotification(code, message, title, priority);
    }
    void goToCreateView() override { d_.goToCreateView(); }
    // client_ is null after shutdown, so this must not be called once shutdown has run.
    http::Client& httpClient() override { return *client_; }
    std::optional<std::string> sessionToken() override {
        // Gives no token when the shell has no token service.
        return d_.shell_.token ? d_.shell_.token->get() : std::nullopt;
    }
    WaitingWindow* waitingWindow() override { return d_.shell_.waiting; }
    TransferWorkers& transfers() override { return transfers_; }
    // The storage upload's reports go to the publish flow, the own bucket's to the deploys.
    void updateProgress(float fraction) override { d_.publish_->updateProgress(fraction); }
    void uploadError(const std::string& error) override { d_.publish_->uploadError(error); }
    void uploadUserError(const std::string& error) override { d_.deploys_->uploadUserError(error); }
    void completedUserUpload() override { d_.deploys_->completedUserUpload(); }
    void saveConfigAndStartup(const Config& config) override { d_.saveConfigAndStartup(config); }
    void postNotification(const std::string& name) override { d_.services_.notifications->post(name); }
    // The transfers stop before their next put or copy and are joined; none relays after it.
    void stopTransfers() { transfers_.stopAndJoin(); }
    // Cancels the requests in flight, drops their handlers and joins their workers.
    void shutdown() {
        // The transfers stop and are joined first, then the client is destroyed, which cancels the
        // requests still in flight.
        stopTransfers();
        client_.reset();
    }

private:
    RVAppDelegate& d_;
    std::unique_ptr<http::Client> client_ = std::make_unique<http::Client>();
    TransferWorkers transfers_;
};

// The delegating constructor first makes the delegate its own settings host. The listed shell
// services are required; recent, projects, token and waiting may be null. The hub is built after
// its host, because it keeps a reference to it.
RVAppDelegate::RVAppDelegate(SettingsServices services, ShellServices shell)
    : RVAppDelegate(asOwnHost(std::move(services), this)) {
    shell_ = std::move(shell);
    if (!shell_.shell || !shell_.timers || !shell_.notifier || !shell_.opener || !shell_.previewServers ||
        !shell_.engines || !shell_.editor)
        throw std::invalid_argument("the delegate's shell services are incomplete");
    watching_ = std::make_shared<Watching>(*this, live_, shell_.timers);
    serverHost_ = std::make_shared<ServerHost>(*this);
    hubHost_ = std::make_shared<HubHost>(*this);
    hub_ = std::make_shared<StatusHub>(*hubHost_);
    apiHost_ = std::make_shared<ApiHost>(*this);
    makeProcessSupervisor();
}

// Throws if the caller already supplied a host.
SettingsServices RVAppDelegate::asOwnHost(SettingsServices services, SettingsHost* self) {
    // The settings operations reach the shell and the servers through the delegate itself.
    if (services.host) throw std::invalid_argument("the whole delegate is its own settings host");
    services.host = self;
    return services;
}

// Teardown order: project queue, tool timers, service requests and transfers, the Dropbox timers,
// keep-alive, then the preview server before watching. The process supervisor and subscriptions go
// last.
RVAppDelegate::~RVAppDelegate() {
    if (shell_.projects) shell_.projects->shutdown();
    for (auto& timer : toolsTimers_) timer.cancel();
    // No service request outlives the delegate its handlers reach.
    if (apiHost_) apiHost_->shutdown();
    dropboxTimerOne_.cancel();
    dropboxTimerTwo_.cancel();
    if (processes_) processes_->stopKeepAlive();
    // The server's handlers use the delegate: it goes first.
    if (httpServer_) httpServer_->stop();
    httpServer_.reset();
    // Watching is shut down only after the server that uses it has been destroyed.
    if (watching_) watching_->shutdown();
    processes_.reset();
    subscriptions_.clear();
}

PreviewHost& RVAppDelegate::previewHost() { return *serverHost_; }

void RVAppDelegate::post(std::function<void()> task) { MainQueue::post(std::move(task)); }

// Each call makes a new API object, and all of them share the one host, its http client and its
// transfer workers.
std::unique_ptr<VantrelAPI> RVAppDelegate::api() { return VantrelAPI::make(*apiHost_); }

TransferWorkers& RVAppDelegate::transfers() { return apiHost_->transfers(); }


std::optional<std::string> RVAppDelegate::workingDirectory() const {
    auto v = services_.defaults->string("workingDirectory");
    // A stored empty string is treated as no folder, as in rememberedFolder.
    if (v && v->empty()) return std::nullopt;
    return v;
}

void RVAppDelegate::setWorkingDirectory(const std::optional<std::string>& folder) {
    // nullopt removes the key, so workingDirectory then returns nullopt.
    if (folder) services_.defaults->setString("workingDirectory", *folder);
    else services_.defaults->remove("workingDirectory");
}

std::string RVAppDelegate::imagePath(const std::string& name) const {
    // For example, name "status" gives resources/images/status.png.
    return (shell_.resources / "images" / (name + ".png")).string();
}

Observation RVAppDelegate::observeKey(const std::string& key, std::function<void()> observer) {
    // The observer is called without the notification it was sent.
    return keyNotices_.addObserver(key, [observer = std::move(observer)](const Notification&) { observer(); });
}

// ---- SettingsHost --------------------------------------------------------------------------

void RVAppDelegate::stopWatching() {
    if (httpServer_) httpServer_->stopWatching();
}
void RVAppDelegate::dropBrowserstackEngine() { processes_->dropBrowserstack(); }
void RVAppDelegate::setProjectTitle(const std::string& title) { shell_.shell->setProjectTitle(title); }
void RVAppDelegate::noteRecentDocument(const std::filesystem::path& folder) {
    // Without a recent-documents service nothing is recorded and the menu is not updated.
    if (!shell_.recent) return;
    shell_.recent->add(folder.string());
    shell_.shell->setRecentProjects(shell_.recent->list());
}
// Quits with exit status 0.
void RVAppDelegate::quit() { shell_.shell->quit(0); }

void RVAppDelegate::stopTransfers() {
    // Does nothing when there is no API host.
    if (apiHost_) apiHost_->stopTransfers();
}

}  // namespace vantrel
