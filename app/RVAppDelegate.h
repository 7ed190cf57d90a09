#pragma once
// The application delegate: lives for the whole run and owns the open project's shared state.
// Its operations are grouped below under the subsystem that defines them; each group's bodies
// live in that subsystem's folder, stay thin and forward to the object that owns the state.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Activity.h"
#include "core/Config.h"
#include "core/Device.h"
#include "core/Json.h"
#include "core/Shared.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Timer.h"
#include "app/SettingsHost.h"
#include "app/StatusHub.h"

namespace vantrel {

// Settings.
class Analytics;
class Defaults;
class RubyDetector;
class SettingsChecker;
class Sheets;
// Shell.
class DesktopNotifier;
class Editor;
class Opener;
class PreviewServerMaker;
class ProcessEngineMaker;
class RecentDocuments;
class SessionToken;
class Shell;
class VantrelAPI;
class VantrelAPIHost;
enum class TextEncoding;
class WaitingWindow;
namespace s3 {
class S3;
struct S3Credentials;
}
// Preview server and live refresh.
class LiveRefreshHub;
class PreviewHost;
class PreviewServer;
// Watching and the long-running processes.
class ProcessSupervisor;
// Static export.
class ProjectQueue;
class Watching;

// What the settings operations reach outside the delegate: borrowed, they must outlive it, and
// none may be null. `host` is the settings-alone delegate's; the whole delegate is its own.
struct SettingsServices {
    SettingsHost* host = nullptr;
    Sheets* sheets = nullptr;
    Analytics* analytics = nullptr;
    SettingsChecker* checker = nullptr;
    RubyDetector* rubyDetector = nullptr;
    Defaults* defaults = nullptr;                // "workingDirectory": the remembered folder
    NotificationCenter* notifications = nullptr;  // where "projectname" is posted
};

// What the shell operations (start-up, the status hub, opening a project, the servers) reach
// outside the delegate. Borrowed: each must outlive the delegate. Only `token` and `recent` may
// be null (no session kept, no recent list); the wiring root (app/Wiring.h) fills the rest.
struct ShellServices {
    Shell* shell = nullptr;
    SessionToken* token = nullptr;
    Timers* timers = nullptr;
    DesktopNotifier* notifier = nullptr;
    Opener* opener = nullptr;
    RecentDocuments* recent = nullptr;
    PreviewServerMaker* previewServers = nullptr;  // the preview server objects (app/Makers.h)
    ProcessEngineMaker* engines = nullptr;         // the long-running processes' engines
    Editor* editor = nullptr;                      // opens files for the browser extension
    ProjectQueue* projects = nullptr;              // the exports' queues (null: no export runs)
    WaitingWindow* waiting = nullptr;              // the reachability check's window; null: none
    std::filesystem::path resources;        // the resources folder
    std::filesystem::path applicationPath;  // the running program's folder
};

// The delegate implements what the settings need of the shell and the servers (SettingsHost).
// Built with `ShellServices` (by app/Wiring.h), it is its own settings host.
class RVAppDelegate : public SettingsHost {
    friend class DelegateWorkingViewPorts;  // the dashboard's ports reach the shell's services

public:
    // For the settings operations alone (tests of the settings): no windows, `services.host`
    // stands in for the shell and the servers.
    explicit RVAppDelegate(SettingsServices services);
    // The application (made by app/Wiring.h): the settings and the shell's services;
    // `settings.host` must be null, the delegate is its own.
    RVAppDelegate(SettingsServices settings, ShellServices shell);
    ~RVAppDelegate() override;
    RVAppDelegate(const RVAppDelegate&) = delete;
    RVAppDelegate& operator=(const RVAppDelegate&) = delete;

    // ==== Settings (app/RVAppDelegateSettings.cpp) ===============================================
    // The delegate owns the open project's settings: one object for the run, safe to read from
    // any thread.
    Config& config() { return config_; }
    const Config& config() const { return config_; }
    // Checks and loads the settings text of `configPath` into `config()`; returns "" on success,
    // else the error text, and then `config()` is unchanged. Main thread only.
    std::string setupConfig(const std::string& text, const std::filesystem::path& configPath, bool changingProject);
    static std::vector<std::string> workOutIgnores(const std::vector<std::string>& names);
    // Writes a full project's settings file when none exists; other types get the setup dialog.
    void configMissing();
    // Writes a simple-mode settings file into the remembered folder, then opens the project.
    void setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation,
                           const std::string& style, const std::string& script);
    // Writes `projectName` into the remembered folder's settings file and opens the project;
    // does nothing when that folder has no settings file.
    void saveConfigAndStartup(const Config& projectConfig);
    void configError(const std::string& error);
    void oldConfigError(const std::string& unused = {});
    void configCreated();
    void configCreatedDidEnd(int returnCode);
    void configMissingDidEnd(int returnCode);
    void projectNoGood();
    void alertDidEnd(int returnCode);

    // ==== Opening a project and the screens (app/RVAppDelegateOpening.cpp) =====================
    // The delegate owns the project's shared values below (any thread) and the main-thread
    // values after them.
    std::string projectUrl() const { return *projectUrl_.get(); }
    void setProjectUrl(std::string url) { projectUrl_.set(std::move(url)); }
    std::string socket() const { return *socket_.get(); }
    void setSocket(std::string port) { socket_.set(std::move(port)); }
    std::shared_ptr<const ordered_json> globbingFiles() const { return globbingFiles_.get(); }
    void setGlobbingFiles(ordered_json table) { globbingFiles_.set(std::move(table)); }
    std::string browserstackKey() const { return *browserstackKey_.get(); }
    void setBrowserstackKey(std::string key) { browserstackKey_.set(std::move(key)); }
    std::string privateKey() const { return *privateKey_.get(); }
    void setPrivateKey(std::string key) { privateKey_.set(std::move(key)); }
    // The host address chosen in the dashboard; "" until one is chosen. Main thread only.
    const std::string& selectedHostname() const { return selectedHostname_; }
    void setSelectedHostname(std::string hostname) { selectedHostname_ = std::move(hostname); }
    const std::vector<std::string>& ipAddresses() const { return ipAddresses_; }
    void setIpAddresses(std::vector<std::string> addresses) { ipAddresses_ = std::move(addresses); }
    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& uploadHappening() const { return uploadHappening_; }
    void setUploadHappening(std::string v) { uploadHappening_ = std::move(v); }
    bool mainWorkingView() const { return mainWorkingView_; }
    std::optional<double> tableSizeValue() const { return tableSize_; }
    // A folder handed over by the system; opened on the next turn of the main loop.
    bool applicationOpenFile(const std::string& path);
    void readyToGo(const std::string& path);
    void loginOrStart();
    void droppedFolder(const std::string& path);
    void newProject();
    void chooseBoilerplate(const std::string& url, const std::string& boilerplateId);
    void downloadBoilerplate(const std::string& url, const std::string& boilerplateId);
    void setProjectDetails(const std::string& projectName);
    void startThingsUp() override;
    void goToCreateView();
    void goToWorkingView() override;
    void goToSafeDialog() override;
    void goToLoginView();
    void switchToSignIn();
    void switchToSignUp();
    void whiteSettingsClick();
    void removeAllOtherViews();
    void goToDropView();
    void tableSize(double value);
    void showHelp();
    void showAccount();
    void folderClick();
    void settingsClick();
    void macClick();
    void logoutClick();  // the interface's "logout:" action
    void logout();
    void logoutWarningDidEnd(int returnCode);
    // The online service's favourite toggle of a boilerplate; `done` on the main thread.
    void addRemoveFavourite(const std::string& boilerplateId,
                            std::function<void(std::optional<ordered_json>, std::optional<std::string>)> done);
    // A new online service client for one call (the account screens' requests).
    std::unique_ptr<VantrelAPI> api();

    // ==== Status hub (app/StatusHub.h owns the lists; app/RVAppDelegateHub.cpp) ================
    // Main thread, except `activities()` (any thread).
    std::shared_ptr<const std::vector<Activity>> activities() const { return hub_->activities(); }
    const std::vector<CompileResult>& compileErrors() const { return hub_->compileErrors(); }
    // Any thread: the issue list as the hub last published it.
    std::shared_ptr<const std::vector<CompileResult>> publishedCompileErrors() const { return hub_->publishedIssues(); }
    const std::vector<ToDo>& todos() const { return hub_->todos(); }
    void updateStatusBar(StatusReport report);
    void updateTable();
    void removeWarningErrors();
    void removeErrorsOfFile(const std::string& path);
    void removePermanentErrorsOfFile(const std::string& path);
    void removeToDosOfFile(const std::string& path);
    void removeCollectionErrors();
    bool isCollectionProject() const;
    struct StyledText {
        std::string text;
        size_t blueStart = 0, blueLength = 0;  // the first occurrence of the second text
        int red = 18, green = 169, blue = 224;
    };
    static StyledText makeGreyAndBlue(const std::string& grey, const std::string& blue);
    // Any thread; the notification is shown from the main thread.
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority);
    void notificationClicked();
    void notifyClicked();
    void compassCreated(bool created);
    // Any thread; the sheet is shown from the main thread.
    void generalError(const std::string& text);
    void updateActivityLog(const std::string& text);
    void alertDidEndStayOpen(int returnCode);
    void generalErrorDidEnd(int) {}
    void debugWarningDidEnd(int) {}
    void settingsDidEnd(int) {}
    void compassDidEnd(int) {}
    void avatarDidEnd(int) {}
    // Change notices of "devices" and "activities" (main thread), while the handle is held.
    Observation observeKey(const std::string& key, std::function<void()> observer);

    // ==== Preview server (app/RVAppDelegateServers.cpp) ========================================
    // The delegate owns the preview server object; null before the first start. Main thread only.
    PreviewServer* httpServer() const { return httpServer_.get(); }
    bool mainServerRunning() const { return mainServerRunning_; }
    void setMainServerRunning(bool v) { mainServerRunning_ = v; }
    void startUpHttpServers() override;
    void instantiateHttpServerAndFileWatcher() override;
    // Replaces the preview server object by a new one and starts watching, without a server.
    void instantiateFileWatcher();
    std::string getHostname() override;
    // The machine's IPv4 addresses as dotted text, in interface order.
    static std::vector<std::string> ipv4Addresses();
    void httpError(const std::string& text);
    void httpErrorAlertDidEnd(int returnCode);
    void deviceWarning();

    // ==== Live refresh (preview/LiveRefreshHub.h; app/RVAppDelegateLiveRefresh.cpp) ============
    // The hub owns these values; the delegate forwards (any thread).
    std::string liveSocket() const;
    std::string guid() const;
    void setGuid(std::string guid);
    std::string pollUrl() const;
    void setPollUrl(std::string url);
    std::shared_ptr<const DeviceTable> devices() const;
    // Replaces the device table (read, change, swap as one step) and, with `announce`, posts
    // the "devices" change.
    void updateDevices(const std::function<void(DeviceTable&)>& change, bool announce = true);
    // Drops the devices `drop` picks; the "devices" change is posted only when one went.
    void removeDevices(const std::function<bool(const Device&)>& drop);
    // The hub itself, which the preview server objects answer live refresh with.
    LiveRefreshHub& liveRefresh() { return *live_; }

    // ==== Watching and the pipeline (app/Watching.h owns them) =================================
    void stopWatching() override;
    // The file-watching self-test (app/RVAppDelegateProcesses.cpp).
    void createDropboxFile();
    void removeDropboxFile();
    void fileWatcherError();
    void fileWatcherErrorDidEnd(int returnCode);

    // ==== Long-running processes (tools/ProcessSupervisor.h; app/RVAppDelegateProcesses.cpp) ===
    // The processes' engines, flags and keep-alive belong to the process supervisor; these
    // forward there. The ports and the warnings and sheets stay here.
    std::optional<long long> nodePort() const { return *nodePort_.get(); }
    void setNodePort(std::optional<long long> port) { nodePort_.set(port); }
    std::optional<long long> alternativeSocketPort() const { return *alternativeSocketPort_.get(); }
    void setAlternativeSocketPort(std::optional<long long> port) { alternativeSocketPort_.set(port); }
    bool shouldRestartNode() const;
    void setShouldRestartNode(bool v);
    bool shouldRestartNodeTester() const;
    void setShouldRestartNodeTester(bool v);
    bool plannedShutdown() const;
    void setPlannedShutdown(bool v);
    bool isNodeRunning() const;
    void startNodeTester();
    void stopNodeTester();
    void checkNodeStillRunning();
    void nodeDidTerminate();
    void nodeTesterDidTerminate();
    void showNodeError();
    void showDebugError();
    void nodeStoppedError();
    void nodeStoppedErrorDidEnd(int returnCode);
    void startBrowserstack();
    void dropBrowserstackEngine() override;
    // Quit: the keep-alive, the proxy, the inspector and the tunnel.
    void stopEngines();

    // ==== Static export (publish/HtmlEngine.h; app/RVAppDelegateExport.cpp) ====================
    // The "Export Site..." menu action: exports the open project on its project queue. Main thread.
    void exportHtml();
    // The export's finishing step: the notification, and the tools pane 1.2 s later. Main thread.
    void zipped();
    // Every status report the hub is handed, as JSON ({"status", "compileErrors": [{"type",
    // "filePath", "exception"}], "processedPaths"}, and "percentage" when the report has one),
    // while the handle is held. Main thread.
    Observation observeReports(std::function<void(const ordered_json&)> observer);

    // ==== Deploy tools (app/RVAppDelegateDeploy.cpp) ==============================================
    // The dashboard's tools, chosen by their exact names (main thread): "exportHtml" (its usage
    // event, then the export), "browserstack", "responsive", and the deploys "github", "FTP" and
    // "s3"; any other name does nothing. A deploy reads its settings file afresh: a failed check
    // shows one sheet and reports nothing; a passed one reports "100" and queues the job on the
    // project's queue, behind the exports and deploys of the folder asked for before it. The
    // own-bucket upload keeps its place there until `completedUserUpload` or `uploadUserError`.
    void actionTheTool(const std::string& name);
    // The GitHub Pages deploy: its settings check, "100", then the push (app/RVAppDelegateGithub.cpp).
    void deployGithubPages();
    // Opens the preview server's responsive-testing page in the default browser.
    void startResponsive();
    // Percent-encodes `text` in `encoding`: every byte but ASCII letters, digits and "-._~" becomes
    // "%XX" (the service client's encoder), so "/", ":" and "@" of a user name stay inside it.
    static std::string urlEncodeUsingEncoding(std::string_view text, TextEncoding encoding);
    // What the FTP job hands the engine, from ".ftpsettings" (exact keys; a value that is not text
    // counts as missing) and the project's settings.
    struct FtpUpload {
        std::string localFolder;  // the project folder in simple mode, else its export
        bool simple = false;      // simple mode: the folder is not tested
        std::string remoteDir, host, port, username, password, ignore, secure;
    };
    // The values, or the text of the "FTP" issue when "port" or "secure" cannot be passed on: a
    // "port" must be a whole JSON number from 1 to 65535, a "secure" a boolean, a number or null.
    static std::variant<FtpUpload, std::string> ftpUploadOf(const ordered_json& settings, const ConfigValues& values);
    // The static export's folder: "converted-html" in the project folder, or in "convertHtml"."path"
    // (relative to the project folder) when that is set.
    static std::filesystem::path exportFolderOf(const ConfigValues& values);

    // ==== Publishing and deploys (app/RVAppDelegatePublish.cpp) ==================================
    // Publishing the open project to the online service. Main thread. One publish at a time:
    // `uploadHappening()` is "YES" from `doUpload` to the publish's end, and a publish click
    // meanwhile only logs a line. The preparation and the download of a published project run on
    // a worker thread of the transfers (stopped and joined at quit); their reports, sheets,
    // notifications and button changes reach the main thread in order.
    void uploadClick();
    void uploadWarning();
    void uploadWarningAdditional();
    void uploadWarningDidEnd(int returnCode);
    void doUpload();
    int countNewFilesSince(std::optional<std::chrono::system_clock::time_point> date);
    // The publish reply carried through the many-files sheet.
    struct PublishContext {
        std::optional<ordered_json> response;
        std::shared_ptr<VantrelAPI> api;
        std::optional<std::string> error;
        std::optional<int> httpResponse;  // the status
    };
    void manyFilesWarning(PublishContext context);
    void manyFilesWarningDidEnd(int returnCode);
    void disableUpload();
    void enableUpload();
    void worldClick();
    void connectionWarning();
    void connectionWarningDidEnd(int) {}
    void proceedWithUpload(std::optional<ordered_json> reply, std::shared_ptr<VantrelAPI> api,
                           std::optional<std::string> error, std::optional<int> httpResponse);
    const std::string& tempPublishedId() const { return tempPublishedId_; }
    void updateButton();
    // Downloads a published project into an empty folder; posts "startDownloadProject" and
    // "endDownloadProject".
    void tryDownload(const std::string& projectId, const std::string& folder);
    // The storage client of publishing and downloads, from the reply's credentials; tests
    // replace it.
    using StorageMaker = std::function<std::unique_ptr<s3::S3>(const s3::S3Credentials&)>;
    void setStorageMaker(StorageMaker maker) { storageMaker_ = std::move(maker); }
    // The targets of the storage transfers' relays (main thread).
    void updateProgress(float fraction);
    void uploadError(const std::string& error);
    // The own-bucket upload's ends: the issue "Amazon S3 - upload failed: <error>" at "AmazonS3"
    // and "500", or the activity "Successfully published to Amazon S3" and "200" (the dashboard
    // is not woken). Either lets the project's queue go on.
    void uploadUserError(const std::string& error);
    void completedUserUpload();

    // ==== Shell: start-up, shutdown and the window (app/RVAppDelegateStartUp.cpp, ...Shell.cpp) =
    bool mavericks() const { return mavericks_; }
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Quit: stops the storage transfers, the preview server, the timers and every engine that exists.
    void applicationWillTerminate();
    // Stops the storage transfers and joins their threads.
    void stopTransfers();
    void restore();
    void agreeTerms();
    void agreedTerms();
    void closeMyCustomDialog();
    void closeTheWindow();
    void setProjectTitle(const std::string& title) override;
    void noteRecentDocument(const std::filesystem::path& folder) override;
    void quit() override;

private:
    // The data members keep their order: it is the order of construction and destruction.

    // ---- Settings: owned here; the services are borrowed ---------------------------------------
    std::optional<std::filesystem::path> rememberedFolder() const;
    void trackSettingsError(const std::string& errorClass);
    static SettingsServices asOwnHost(SettingsServices services, SettingsHost* self);
    SettingsServices services_;
    Config config_;
    std::string selectedHostname_;

    // ---- Shell: the services are borrowed; the hosts (the delegate's faces towards the hub, the
    // account client and the preview server) are owned here ------------------------------------
    class HubHost;
    class ApiHost;
    class ServerHost;
    ShellServices shell_;
    // Shared pointers: their types are complete only where they are made.
    std::shared_ptr<HubHost> hubHost_;
    std::shared_ptr<ApiHost> apiHost_;
    std::shared_ptr<ServerHost> serverHost_;
    PreviewHost& previewHost();
    std::optional<std::string> workingDirectory() const;
    void setWorkingDirectory(const std::optional<std::string>& folder);
    std::string imagePath(const std::string& name) const;
    void post(std::function<void()> task);
    // Shows a warning sheet (main thread); the pressed button's code goes to `onEnd` of this.
    void showWarning(std::string message, std::string informative, std::vector<std::string> buttons,
                     void (RVAppDelegate::*onEnd)(int));

    // ---- Status hub: owned here, its lists live in it ------------------------------------------
    std::shared_ptr<StatusHub> hub_;

    // ---- Project values: owned here (shared ones any thread, the rest main thread) ------------
    Shared<std::string> projectUrl_, socket_, browserstackKey_, privateKey_;
    Shared<ordered_json> globbingFiles_;
    Shared<std::optional<long long>> nodePort_, alternativeSocketPort_;
    std::vector<std::string> ipAddresses_;
    std::string temporaryPath_, uploadHappening_;
    bool mavericks_ = false, mainServerRunning_ = false, mainWorkingView_ = false;
    std::optional<double> tableSize_;

    // ---- Preview server: owned here (main thread) ----------------------------------------------
    std::shared_ptr<PreviewServer> httpServer_;
    void serverStarted(bool started, const std::string& error);

    // ---- Live refresh: the hub owns its state and sockets; made before the watching, whose
    // sender sends through it --------------------------------------------------------------------
    class LiveHost;
    std::shared_ptr<LiveHost> liveHost_;
    std::shared_ptr<LiveRefreshHub> live_;
    // The minifier of the live-refresh script runs here, on a thread of its own (joined at quit),
    // not among the storage transfers that a quit waits for.
    std::unique_ptr<SerialQueue> liveScriptQueue_;
    void makeLiveRefresh();

    // ---- Watching and refresh sending: owned by Watching (app/Watching.h) ----------------------
    std::shared_ptr<Watching> watching_;

    // ---- Long-running processes: owned by the process supervisor; the self-test's timers here --
    class ProcessHost;
    std::shared_ptr<ProcessHost> processHost_;
    std::shared_ptr<ProcessSupervisor> processes_;
    void makeProcessSupervisor();
    TimerHandle dropboxTimerOne_, dropboxTimerTwo_;  // the file-watching self-test
    void reportProcessWarning(const std::string& text);

    // ---- Static export: the engines' face towards the delegate, and the tools-pane timers -----
    class ExportHost;
    std::shared_ptr<ExportHost> exportHost_;
    std::vector<TimerHandle> toolsTimers_;

    // ---- Publishing: main thread --------------------------------------------------------------
    VantrelAPIHost& apiHost();
    std::string tempPublishedId_;
    std::optional<PublishContext> publishContext_;  // held while the many-files sheet is open
    StorageMaker storageMaker_;
    std::unique_ptr<s3::S3> storageFor(const s3::S3Credentials& credentials) const;
    void publishIssue(const std::string& message, const std::string& event, bool help);
    void endPublish();
    void publishReplied(std::optional<ordered_json> reply, std::shared_ptr<VantrelAPI> api,
                        std::optional<std::string> error, std::optional<int> httpResponse);
    void completionReplied(std::optional<ordered_json> reply, std::optional<std::string> error,
                           std::optional<int> httpResponse);

    // ---- Deploy tools: the own-bucket uploads waiting for their end, oldest first (main thread) --
    class UploadHold;
    std::deque<std::shared_ptr<UploadHold>> uploadHolds_;
    void ftpJob(const ordered_json& settings);
    void s3Job(const s3::S3Credentials& keys, const std::string& bucket, const std::string& region);
    // An own-bucket upload ended: the oldest waiting job goes on (the relays name no upload).
    void releaseUploadHold();
    // "100", then `job` on the project's queue.
    void startDeployJob(const std::string& root, std::function<void()> job);

    // ---- Change notices: owned here --------------------------------------------------------------
    NotificationCenter keyNotices_;  // "devices" and "activities" change notices
    std::vector<Observation> subscriptions_;
};

}  // namespace vantrel
