// Start-up and shutdown of the application.
#include <csignal>
#include <openssl/evp.h>

#include "preview/PreviewServer.h"
#include "app/RVAppDelegate.h"
#include "preview/LiveRefreshHub.h"
#include "app/Shell.h"
#include "publish/ProjectQueue.h"
#include "core/Utilities.h"
#include "platform/AppFolders.h"
#include "platform/CrashReporter.h"
#include "platform/ToolResources.h"
#include "platform/Defaults.h"
#include "platform/DesktopNotifier.h"
#include "core/Log.h"
#include "platform/RecentDocuments.h"
#include "platform/StateFile.h"
#include "platform/Opener.h"
#include "platform/Sheets.h"
#include "service/ServiceSettings.h"
#include "tools/UglifyEngine.h"
#include "app/SessionToken.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"

namespace vantrel {

namespace {
const std::string kVersionText = std::string("Version ") + VANTREL_VERSION;

// Where the minified live-refresh script `written` is kept between runs: named after the SHA-256
// of the script and of the minifier's version. Empty when the minifier's version is unknown.
std::filesystem::path keptLiveScript(const std::string& written) {
    const auto package = json::parseFile(ToolResources::folder("nodebin") / "node_modules/uglify-js/package.json");
    const auto version = package ? json::stringAt(*package.value, "version") : std::nullopt;
    if (!version) return {};
    const std::string key = written + '\0' + *version;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return AppFolders::cache() / "live-script" / (name + ".js");
}
}  // namespace

void RVAppDelegate::applicationDidFinishLaunching() {
    Shell& shell = *shell_.shell;
    shell.setActions({
        .restore = [this] { restore(); },
        .showHelp = [this] { showHelp(); },
        .openRecent = [this](const std::string& folder) { applicationOpenFile(folder); },
        .newProject = [this] { newProject(); },
        .closeTheWindow = [this] { closeTheWindow(); },
        .notificationClicked = [this] { notificationClicked(); },
        .exportSite = [this] { exportHtml(); },
        .tableSize = [this](double size) { tableSize(size); },
        .showAccount = [this] { showAccount(); },
        .logout = [this] { logoutClick(); },
        .showSettings = [this] { whiteSettingsClick(); },
    });

    // A path with a space breaks the tools that take it unquoted.
    if (shell_.applicationPath.string().find(' ') != std::string::npos)
        generalError("Please move Vantrel to a location with NO spaces in the path or it will not function correctly");

    // Analytics (no key in this build: it sends nothing) and the crash reporter.
    CrashReporter::start(VANTREL_CRASH_KEY);

    // No server running, no working view and no restarts planned yet.
    mainServerRunning_ = mainWorkingView_ = false;
    setShouldRestartNode(false);
    setShouldRestartNodeTester(false);

    // The live-refresh script, minified when the minifier can; there is no old system version here.
    // Nothing waits for the minifier: until it is done the script is served as written, and a
    // minified script kept from an earlier run (same script, same minifier) is served at once.
    mavericks_ = false;
    const auto script = shell_.resources / "socket.js";
    const std::string written = Utilities::stringWithContentsOfFile(script.string());
    const std::filesystem::path kept = keptLiveScript(written);
    if (std::string minified = Utilities::stringWithContentsOfFile(kept.string()); !kept.empty() && !minified.empty()) {
        live_->setLiveSocket(minified);
    } else {
        live_->setLiveSocket(written);
        liveScriptQueue_ = std::make_unique<SerialQueue>();
        // Nothing reaches the hub once the quit has begun (it stops the transfers first).
        liveScriptQueue_->post([this, path = script.string(), kept, stopping = transfers().stopFlag()] {
            CompileResult minified = UglifyEngine().uglifyLiveReload(path);
            if (minified.exception.empty() && !kept.empty()) {
                std::error_code ec;
                std::filesystem::create_directories(kept.parent_path(), ec);
                // Only the newest is kept.
                for (const auto& entry : std::filesystem::directory_iterator(kept.parent_path(), ec))
                    if (entry.path() != kept) std::filesystem::remove(entry.path(), ec);
                std::string error;
                if (!state_file::write(kept, minified.output, &error))
                    logLine("the minified live-refresh script was not kept: " + error);
            }
            post([this, stopping, minified = std::move(minified)] {
                if (*stopping) return;
                if (!minified.exception.empty()) logLine("not compressing");
                else live_->setLiveSocket(minified.output);
            });
        });
    }

    // The long-running Node processes' notices.
    NotificationCenter& center = *services_.notifications;
    subscriptions_.push_back(center.addObserver("VantrelNodeDidTerminateNotification",
                                                [this](const Notification&) { nodeDidTerminate(); }));
    subscriptions_.push_back(center.addObserver("VantrelNodeDidErrorNotification",
                                                [this](const Notification&) { showNodeError(); }));
    subscriptions_.push_back(center.addObserver("TesterVantrelNodeDidTerminateNotification",
                                                [this](const Notification&) { nodeTesterDidTerminate(); }));
    subscriptions_.push_back(center.addObserver("TesterVantrelNodeDidErrorNotification",
                                                [this](const Notification&) { showDebugError(); }));

    // Menu state.
    shell.setMenuItem(MenuItem::OpenRecent, true, true);
    shell.setMenuItem(MenuItem::CreateProject, false, true);
    shell.setMenuItem(MenuItem::ExportSite, false, false);
    if (shell_.recent) shell.setRecentProjects(shell_.recent->list());

    // Software update (silent without a key); desktop notifications report their clicks.
    SoftwareUpdate::checkInBackground("");
    if (shell_.notifier) shell_.notifier->onClick = [this] { notificationClicked(); };

    // Empty lists.
    hub_->resetLists();
    globbingFiles_.set(ordered_json::object());

    // The title strip shows "Vantrel" until a project names itself.
    shell.setProjectTitle("Vantrel");

    // Nobody signed in: the login screen shows in the account window beside the main window once
    // the start-up has routed, so a project handed over at launch is served and watched all the
    // same. The credential store may wait on an unlock prompt: it is read on a worker of the
    // client's registry (joined at quit), never on the main thread.
    auto signInWhenSignedOut = [this] {
        SessionToken* token = shell_.token;
        if (!token) return;
        TransferWorkers& workers = transfers();
        workers.start("session check", [this, token, stopping = workers.stopFlag()] {
            const auto session = token->get();
            if (session && !session->empty()) return;
            post([this, stopping] {
                if (!*stopping) goToLoginView();
            });
        });
    };

    // The terms of each new version are agreed to before a project opens by itself.
    if (services_.defaults->string("versionNumber") == kVersionText) {
        loginOrStart();
        signInWhenSignedOut();
    } else {
        services_.defaults->setString("versionNumber", kVersionText);
        shell.showTermsSheet([this] { agreeTerms(); }, [this] { quit(); },
                             [this, signInWhenSignedOut] {
                                 agreedTerms();
                                 signInWhenSignedOut();
                             },
                             [this] {
                                 // The terms page of the account site; the sheet stays.
                                 if (shell_.opener) shell_.opener->openUrl(ServiceSettings::current().accountSiteUrl + "/terms.html");
                             });
    }

    // The tray item.
    shell.setStatusItemImage("status-vantrel");
}

void RVAppDelegate::applicationWillTerminate() {
    // The storage transfers stop before their next put or copy; none relays after this.
    stopTransfers();
    // The live script's minifier: its Node has been ended with every other child already.
    if (liveScriptQueue_) liveScriptQueue_->shutdown();
    // A running export stops between its pages and removes its staging folder.
    if (shell_.projects) shell_.projects->shutdown();
    for (auto& timer : toolsTimers_) timer.cancel();
    dropboxTimerOne_.cancel();
    dropboxTimerTwo_.cancel();
    stopEngines();
    if (httpServer_) httpServer_->stop();
}

void RVAppDelegate::restore() {
    Shell& shell = *shell_.shell;
    if (shell.mainWindowMiniaturised()) shell.deminiaturiseMainWindow();
    else shell.activateApplication();
}

void RVAppDelegate::agreeTerms() { shell_.shell->endTermsSheet(); }

void RVAppDelegate::agreedTerms() {
    services_.defaults->setString("termsandconditions1", "agreed");
    loginOrStart();
}

void RVAppDelegate::closeMyCustomDialog() {
    // The shell runs no modal loop of its own: every dialog is a window-modal sheet.
}

void RVAppDelegate::closeTheWindow() { quit(); }

}  // namespace vantrel
