// The long-running processes (the simple-mode proxy, its keep-alive, the remote inspector and
// the BrowserStack tunnel), their warnings, and the file-watching self-test.
#include "preview/PreviewServer.h"
#include "app/RVAppDelegate.h"
#include "core/Utilities.h"
#include "platform/Opener.h"
#include "platform/Sheets.h"
#include "platform/http/Client.h"
#include "tools/ProcessEngines.h"

namespace vantrel {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr auto kKeepAliveInterval = 15s;
constexpr auto kSelfTestDelay = 10s;
}  // namespace

bool RVAppDelegate::isNodeRunning() const { return nodeEngine_ && nodeEngine_->isNodeRunning(); }

void RVAppDelegate::startNodeTester() {
    if (config().snapshot()->simpleModePartnerServer.value_or("").empty() || !shell_.timers) return;
    nodeTester_.cancel();
    nodeTester_ = shell_.timers->schedule(kKeepAliveInterval, true, [this] { checkNodeStillRunning(); });
}

void RVAppDelegate::stopNodeTester() {
    nodeTester_.cancel();
    nodeTester_ = TimerHandle();
}

void RVAppDelegate::checkNodeStillRunning() {
    // The answer is ignored. The client runs one request at a time off the main thread; each
    // ends within its 10 s limit, before the next tick.
    if (!keepAlive_) keepAlive_ = std::make_shared<http::Client>();
    http::ClientRequest request(projectUrl());
    request.connectTimeout = 5s;
    request.totalTimeout = 10s;
    keepAlive_->getAsync(std::move(request), [](http::ClientResponse) {});
}

void RVAppDelegate::nodeDidTerminate() {
    if (shouldRestartNode_) {
        shouldRestartNode_ = false;
        nodeEngine_ = shell_.makeNodeEngine();
        plannedShutdown_ = false;
        nodeEngine_->connect();
        startNodeTester();
        return;
    }
    if (plannedShutdown_) return;
    nodeStoppedError();
}

void RVAppDelegate::nodeTesterDidTerminate() {
    if (!shouldRestartNodeTester_) return;
    shouldRestartNodeTester_ = false;
    nodeTesterEngine_ = shell_.makeNodeTesterEngine();
    nodeTesterEngine_->connect();
}

void RVAppDelegate::reportProcessWarning(const std::string& text) {
    CompileResult warning;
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
    stopNodeTester();
    Sheet sheet;
    sheet.messageText = "Warning!";
    sheet.informativeText =
        "The local server or the partner server has stopped responding, please check the partner server is up and "
        "when ready I can restart the local server?";
    sheet.buttons = {"OK", "Cancel"};
    sheet.onEnd = [this](int code) { nodeStoppedErrorDidEnd(code); };
    services_.sheets->show(std::move(sheet));
}

void RVAppDelegate::nodeStoppedErrorDidEnd(int returnCode) {
    if (returnCode == kAlertFirstButtonReturn) {
        startThingsUp();
        return;
    }
    reportProcessWarning("The local server " + projectUrl() + " or partner server " +
                         config().snapshot()->simpleModePartnerServer.value_or("(null)") +
                         " has stopped responding!");
}

void RVAppDelegate::startBrowserstack() {
    if (!browserstackEngine_) browserstackEngine_ = shell_.makeBrowserstackEngine();
    browserstackEngine_->connect();
}

void RVAppDelegate::createDropboxFile() {
    const fs::path root = config().snapshot()->root.value_or("");
    if (!root.empty()) {
        Utilities::deleteFileWatching(root);
        Utilities::saveFileWatching(root);
    }
    if (dropboxTimerTwo_) {
        dropboxTimerTwo_.cancel();
    } else if (shell_.timers) {
        dropboxTimerTwo_ = shell_.timers->schedule(kSelfTestDelay, false, [this] { removeDropboxFile(); });
    }
}

void RVAppDelegate::removeDropboxFile() {
    const fs::path root = config().snapshot()->root.value_or("");
    std::error_code ec;
    if (!root.empty() && fs::exists(root / ".filewatching", ec)) {
        // No build pass removed it: nothing is watching the project.
        Utilities::deleteFileWatching(root);
        fileWatcherError();
    }
    dropboxTimerOne_.cancel();
    dropboxTimerTwo_.cancel();
}

void RVAppDelegate::fileWatcherError() {
    Sheet sheet;
    sheet.messageText = "Error watching project directory";
    sheet.informativeText =
        "Vantrel is unable to track file changes on the project you are running, for more information on this issue "
        "and how to resolve OK or Cancel to continue and ignore.";
    sheet.buttons = {"OK", "Cancel"};
    sheet.onEnd = [this](int code) { fileWatcherErrorDidEnd(code); };
    services_.sheets->show(std::move(sheet));
}

void RVAppDelegate::fileWatcherErrorDidEnd(int returnCode) {
    if (returnCode == kAlertFirstButtonReturn && shell_.opener) shell_.opener->openUrl(VANTREL_FILEWATCHING_DOCS_URL);
}

void RVAppDelegate::stopEngines() {
    stopNodeTester();
    if (nodeEngine_) {
        plannedShutdown_ = true;
        nodeEngine_->stop();
    }
    if (nodeTesterEngine_) {
        shouldRestartNodeTester_ = false;
        nodeTesterEngine_->stop();
    }
    if (browserstackEngine_) browserstackEngine_->stop();
    keepAlive_.reset();
}

}  // namespace vantrel
