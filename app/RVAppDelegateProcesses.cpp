// The long-running processes (the simple-mode proxy, its keep-alive, the remote inspector and
// the BrowserStack tunnel), their warnings, and the file-watching self-test. The processes
// themselves are the process supervisor's; the operations here forward to it.
#include "app/RVAppDelegate.h"

#include "core/LogLevel.h"
#include "core/Utilities.h"
#include "platform/Opener.h"
#include "platform/Sheets.h"
#include "platform/Analytics.h"
#include "service/VantrelAPI.h"
#include "tools/BrowserstackTunnel.h"
#include "tools/NodeProcesses.h"
#include "tools/ProcessSupervisor.h"
#include "preview/PreviewServer.h"
#include "app/Makers.h"

namespace vantrel {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Both waits of the self-test: the marker is written this long after it is scheduled, and checked
// this long after that.
constexpr auto kSelfTestDelay = 10s;
}  // namespace

// The process supervisor's view of the delegate.
class RVAppDelegate::ProcessHost final : public ProcessSupervisorHost, public NodeEngineHost, public BrowserstackHost {
public:
    // Keeps only a reference to the delegate, which owns this host through processHost_.
    explicit ProcessHost(RVAppDelegate& d) : d_(d) {}
    // Each engine is made by the shell's engine factory with this host as its host, so the engines
    // reach the delegate only through these overrides.
    std::shared_ptr<NodeEngine> makeNodeEngine() override { return d_.shell_.engines->makeNodeEngine(*this); }
    std::shared_ptr<NodeTesterEngine> makeNodeTesterEngine() override {
        return d_.shell_.engines->makeNodeTesterEngine(*this);
    }
    std::shared_ptr<BrowserstackEngine> makeBrowserstackEngine() override {
        return d_.shell_.engines->makeBrowserstackEngine(*this);
    }
    std::string partnerServer() const override {
        // Empty when no partner server is configured.
        return d_.config().snapshot()->simpleModePartnerServer.value_or("");
    }
    std::string projectUrl() const override { return d_.projectUrl(); }
    // A proxy stop that was not asked for becomes the delegate's nodeStoppedError sheet.
    void proxyStoppedUnasked() override { d_.nodeStoppedError(); }

    // NodeEngineHost
    Config::Snapshot config() const override { return d_.config().snapshot(); }
    std::optional<long long> nodePort() const override { return d_.nodePort(); }
    void setNodePort(std::optional<long long> port) override { d_.setNodePort(port); }
    std::optional<long long> alternativeSocketPort() const override { return d_.alternativeSocketPort(); }
    std::string socket() const override { return d_.socket(); }
    NotificationCenter& notifications() override { return *d_.services_.notifications; }
    void showNodeError() override { d_.showNodeError(); }
    void showDebugError() override { d_.showDebugError(); }

    // BrowserstackHost (config, socket, nodePort and notifications as above)
    std::string browserstackKey() const override { return d_.browserstackKey(); }
    void setBrowserstackKey(std::string key) override { d_.setBrowserstackKey(std::move(key)); }
    void setPrivateKey(std::string key) override { d_.setPrivateKey(std::move(key)); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        d_.showNotification(code, message, title, priority);
    }
    void updateStatusBar(StatusReport report) override {
        // Never inside a merge that may be running.
        d_.post([d = &d_, report = std::move(report)]() mutable { d->updateStatusBar(std::move(report)); });
    }
    void track(const std::string& event, const ordered_json& properties) override {
        d_.services_.analytics->track(event, properties);
    }
    void openUrl(const std::string& url) override { d_.shell_.opener->openUrl(url); }
    void userServiceByName(const std::string& name, Reply reply) override {
        d_.api()->userServiceByName(name, statusOnly(std::move(reply)));
    }
    void browerstackCall(const ordered_json& request, Reply reply) override {
        d_.api()->browerstackCall(request, statusOnly(std::move(reply)));
    }

private:
    // Adapts an API handler to Reply: the parsed body and the error pass through unchanged, and
    // the HTTP reply shrinks to its status code, or to nothing when there was no response.
    static VantrelAPI::Handler statusOnly(Reply reply) {
        return [reply = std::move(reply)](auto parsed, auto error, std::optional<HttpReply> response) {
            reply(std::move(parsed), std::move(error), response ? std::optional<int>(response->status) : std::nullopt);
        };
    }
    RVAppDelegate& d_;
};

void RVAppDelegate::makeProcessSupervisor() {
    processHost_ = std::make_shared<ProcessHost>(*this);
    // The supervisor is given a reference to the host made just before, so the host must live as
    // long as the supervisor.
    processes_ = std::make_shared<ProcessSupervisor>(*processHost_, shell_.timers);
}

bool RVAppDelegate::shouldRestartNode() const { return processes_->shouldRestartNode(); }
void RVAppDelegate::setShouldRestartNode(bool v) { processes_->setShouldRestartNode(v); }
bool RVAppDelegate::shouldRestartNodeTester() const { return processes_->shouldRestartNodeTester(); }
void RVAppDelegate::setShouldRestartNodeTester(bool v) { processes_->setShouldRestartNodeTester(v); }
bool RVAppDelegate::plannedShutdown() const { return processes_->plannedShutdown(); }
void RVAppDelegate::setPlannedShutdown(bool v) { processes_->setPlannedShutdown(v); }

bool RVAppDelegate::isNodeRunning() const { return processes_->isNodeRunning(); }
// Here the "node tester" names map to the supervisor's keep-alive.
void RVAppDelegate::startNodeTester() { processes_->startKeepAlive(); }
void RVAppDelegate::stopNodeTester() { processes_->stopKeepAlive(); }
void RVAppDelegate::checkNodeStillRunning() { processes_->checkNodeStillRunning(); }
// The node is the supervisor's proxy and the node tester its inspector, so each termination goes
// to the matching handler.
void RVAppDelegate::nodeDidTerminate() { processes_->proxyDidTerminate(); }
void RVAppDelegate::nodeTesterDidTerminate() { processes_->inspectorDidTerminate(); }
void RVAppDelegate::startBrowserstack() { processes_->startBrowserstack(); }
void RVAppDelegate::stopEngines() { processes_->stopEngines(); }

void RVAppDelegate::reportProcessWarning(const std::string& text) {
    CompileResult warning;
    // Process warnings are filed against the project's vantrel.json, and against a bare
    // "vantrel.json" when no root is set.
    warning.filePath = (fs::path(config().snapshot()->root.value_or("")) / "vantrel.json").string();
    warning.type = kResultWarning;
    warning.created = shell_.timers ? shell_.timers->now() : std::chrono::system_clock::now();
    warning.exception = text;
    StatusReport report;
    report.status = "500";
    report.processedPaths = {warning.filePath};
    report.compileErrors = {std::move(warning)};
    // Never inside a merge that may be running (a settings reload restarts the servers).
    post([this, report = std::move(report)]() mutable { updateStatusBar(std::move(report)); });
}

void RVAppDelegate::showNodeError() {
    // A missing partner server appears in the message as "(null)".
    reportProcessWarning("The server could not be started " + projectUrl() +
                         ", either the local hostname and port are incorrect or the simple mode partner server " +
                         config().snapshot()->simpleModePartnerServer.value_or("(null)") + " did not respond!");
}

void RVAppDelegate::showDebugError() {
    reportProcessWarning(
        "The remote debug server could not be started, either the local hostname and port are incorrect or the "
        "server did not respond!");
}

void RVAppDelegate::nodeStoppedError() {
    // The keep-alive stops before the sheet is shown.
    stopNodeTester();
    showWarning("Warning!",
                "The local server or the partner server has stopped responding, please check the partner server is up and "
                "when ready I can restart the local server?",
                {"OK", "Cancel"}, &RVAppDelegate::nodeStoppedErrorDidEnd);
}

void RVAppDelegate::nodeStoppedErrorDidEnd(int returnCode) {
    if (returnCode == kAlertFirstButtonReturn) {
        // OK reruns the whole opening through startThingsUp; Cancel files a warning in the list
        // instead.
        startThingsUp();
        return;
    }
    reportProcessWarning("The local server " + projectUrl() + " or partner server " +
                         config().snapshot()->simpleModePartnerServer.value_or("(null)") +
                         " has stopped responding!");
}

void RVAppDelegate::createDropboxFile() {
    // Into the folder that was opened, wherever its name now leads: a folder moved away or
    // deleted gets no marker, and no check follows (the watcher says that the folder is gone).
    if (!selfTestFolder_ || !Utilities::stillOpen(*selfTestFolder_)) {
        logLine("file watching self-test: the project folder that was opened is gone; no marker is written");
        selfTestFolder_.reset();
        dropboxTimerOne_.cancel();
        dropboxTimerTwo_.cancel();
        return;
    }
    // Any marker left over is deleted first and a fresh one written, so the later check only sees
    // this run's marker.
    Utilities::deleteFileWatching(*selfTestFolder_);
    Utilities::saveFileWatching(*selfTestFolder_);
    // When a second-timer handle is already held, it is cancelled and no new check is scheduled;
    // otherwise the check runs ten seconds later.
    if (dropboxTimerTwo_) {
        dropboxTimerTwo_.cancel();
    } else if (shell_.timers) {
        dropboxTimerTwo_ = shell_.timers->schedule(kSelfTestDelay, false, [this] { removeDropboxFile(); });
    }
}

void RVAppDelegate::removeDropboxFile() {
    // Having deleteFileWatching succeed here means the marker was still in place, which is how a
    // missing watcher is detected.
    if (!selfTestFolder_ || !Utilities::stillOpen(*selfTestFolder_)) {
        // Moved or deleted since the marker went in: whatever its name holds now is not ours.
        logLine("file watching self-test: the project folder that was opened is gone; no check");
    } else if (Utilities::deleteFileWatching(*selfTestFolder_)) {
        // No event of it reached the watcher: nothing is watching the project.
        fileWatcherError();
    } else {
        logDebug("file watching self-test: the marker was taken in time");
    }
    // Every outcome clears the folder and cancels both timers, so each self-test ends here.
    selfTestFolder_.reset();
    dropboxTimerOne_.cancel();
    dropboxTimerTwo_.cancel();
}

void RVAppDelegate::fileWatcherError() {
    showWarning("Error watching project directory",
                "Vantrel is unable to track file changes on the project you are running, for more information on this issue "
                "and how to resolve OK or Cancel to continue and ignore.",
                {"OK", "Cancel"}, &RVAppDelegate::fileWatcherErrorDidEnd);
}

void RVAppDelegate::fileWatcherErrorDidEnd(int returnCode) {
    // Only OK opens the file-watching help page, and only when the shell has an opener.
    if (returnCode == kAlertFirstButtonReturn && shell_.opener) shell_.opener->openUrl(VANTREL_FILEWATCHING_DOCS_URL);
}

}  // namespace vantrel
