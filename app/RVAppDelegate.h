#pragma once
// The application delegate: lives for the whole run and owns the open project's shared state. Its
// operations are grouped by subsystem; their bodies stay thin and forward to the state's owner.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "core/Utilities.h"
#include "publish/DeployJobs.h"
#include "publish/PublishFlow.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Timer.h"
#include "app/DelegateServices.h"
#include "app/SettingsHost.h"
#include "app/StatusHub.h"

namespace vantrel {

class LiveRefreshHub;
class PreviewHost;
class PreviewServer;
class ProcessSupervisor;
class TransferWorkers;
class VantrelAPI;
class Watching;
enum class TextEncoding;

// Built with `ShellServices` (by app/Wiring.h), the delegate is its own settings host.
class RVAppDelegate : public SettingsHost {
    friend class DelegateWorkingViewPorts;  // the dashboard's ports reach the shell's services

public:
    // The settings operations alone (their tests): `services.host` stands in for the shell.
    explicit RVAppDelegate(SettingsServices services);
    // The application (made by app/Wiring.h); `settings.host` must be null, the delegate is its own.
    RVAppDelegate(SettingsServices settings, ShellServices shell);
    ~RVAppDelegate() override;
    RVAppDelegate(const RVAppDelegate&) = delete;
    RVAppDelegate& operator=(const RVAppDelegate&) = delete;

    // ==== Settings (app/RVAppDelegateSettings.cpp) ===============================================
    Config& config() { return config_; }  // one object for the run, safe to read from any thread
    const Config& config() const { return config_; }
    // Checks and loads `text` into `config()`: "" on success, else the error (config unchanged).
    // `text` is nothing for a file too large to be read (settings_file::read): refused.
    std::string setupConfig(const std::optional<std::string>& text, const std::filesystem::path& configPath,
                            bool changingProject);
    static std::vector<std::string> workOutIgnores(const std::vector<std::string>& names);
    // Writes a full project's settings file when none exists; other types get the setup dialog.
    void configMissing();
    // Writes a simple-mode settings file into the remembered folder, then opens the project.
    void setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation,
                           const std::string& style, const std::string& script);
    // Writes `projectName` into the remembered folder's settings file (when it has one), opens it.
    void saveConfigAndStartup(const Config& projectConfig);
    void configError(const std::string& error);
    void oldConfigError(const std::string& unused = {});
    void configCreated();
    void configCreatedDidEnd(int returnCode);
    void configMissingDidEnd(int returnCode);
    void projectNoGood();
    void alertDidEnd(int returnCode);

    // ==== Opening a project and the screens (app/RVAppDelegateOpening.cpp) =====================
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
    bool uploadHappening() const;  // true while a publish runs (the publish flow's busy flag)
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
    std::unique_ptr<VantrelAPI> api();  // a new online service client for one call

    // ==== Status hub (app/StatusHub.h owns the lists; app/RVAppDelegateHub.cpp) ================
    std::shared_ptr<const std::vector<Activity>> activities() const { return hub_->activities(); }  // any thread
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
    using StyledText = vantrel::StyledText;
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
    // The preview server object; null before the first start. Main thread only.
    PreviewServer* httpServer() const { return httpServer_.get(); }
    bool mainServerRunning() const { return mainServerRunning_; }
    void setMainServerRunning(bool v) { mainServerRunning_ = v; }
    void startUpHttpServers() override;
    void instantiateHttpServerAndFileWatcher() override;
    // Replaces the preview server object by a new one and starts watching, without a server.
    void instantiateFileWatcher();
    std::string getHostname() override;
    static std::vector<std::string> ipv4Addresses();  // dotted text, in interface order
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
    // Replaces the device table (read, change, swap); with `announce` posts the "devices" change.
    void updateDevices(const std::function<void(DeviceTable&)>& change, bool announce = true);
    // Drops the devices `drop` picks; the "devices" change is posted only when one went.
    void removeDevices(const std::function<bool(const Device&)>& drop);
    LiveRefreshHub& liveRefresh() { return *live_; }  // what the preview server objects answer with

    // ==== Watching and the pipeline (app/Watching.h owns them) =================================
    void stopWatching() override;
    void createDropboxFile();  // the file-watching self-test (app/RVAppDelegateProcesses.cpp)
    void removeDropboxFile();
    void fileWatcherError();
    void fileWatcherErrorDidEnd(int returnCode);

    // ==== Long-running processes (tools/ProcessSupervisor.h; app/RVAppDelegateProcesses.cpp) ===
    // These forward to the supervisor (engines, flags, keep-alive); ports and sheets stay here.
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
    // Every report the hub is handed, as JSON ({"status", "compileErrors": [{"type", "filePath",
    // "exception"}], "processedPaths", "percentage" when given}), while held. Main thread.
    Observation observeReports(std::function<void(const ordered_json&)> observer);

    // ==== Deploy tools (publish/DeployJobs.h; app/RVAppDelegateDeploy.cpp) =====================
    // The dashboard's tools by exact name: "exportHtml", "browserstack", "responsive", "github", "FTP", "s3".
    void actionTheTool(const std::string& name);
    void deployGithubPages();
    void startResponsive();  // the preview's responsive-testing page, in the default browser
    // Percent-encodes `text` in `encoding` as the service client does (VantrelAPI.h).
    static std::string urlEncodeUsingEncoding(std::string_view text, TextEncoding encoding);
    void uploadUserError(const std::string& error);  // the own-bucket upload's ends (relayed)
    void completedUserUpload();

    // ==== Publishing (publish/PublishFlow.h owns it; app/RVAppDelegatePublish.cpp) ================
    // The flow and the deploys: made by the wiring root, they outlive the delegate. Main thread.
    void setPublishing(PublishFlow& flow, DeployJobs& deploys);
    void uploadClick();
    void uploadWarning();
    void uploadWarningAdditional();
    void uploadWarningDidEnd(int returnCode);
    void doUpload();
    int countNewFilesSince(std::optional<std::chrono::system_clock::time_point> date);
    void manyFilesWarning(PublishFlow::Context context);
    void manyFilesWarningDidEnd(int returnCode);
    void disableUpload();
    void enableUpload();
    void worldClick();
    void connectionWarning();
    void connectionWarningDidEnd(int) {}
    void proceedWithUpload(std::optional<ordered_json> reply, std::optional<std::string> error,
                           std::optional<int> httpResponse);
    const std::string& tempPublishedId() const;
    void updateButton();
    void tryDownload(const std::string& projectId, const std::string& folder);
    void setStorageMaker(PublishFlow::StorageMaker maker);
    void updateProgress(float fraction);  // the storage upload's relays
    void uploadError(const std::string& error);

    // ==== Shell: start-up, shutdown and the window (app/RVAppDelegateStartUp.cpp, ...Shell.cpp) =
    bool mavericks() const { return mavericks_; }
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Quit: stops the storage transfers, the preview server, the timers and every engine that exists.
    void applicationWillTerminate();
    void stopTransfers();  // stops the storage transfers and joins their threads
    TransferWorkers& transfers();  // the registry of the storage transfers' threads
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
    // ---- Shell: the services are borrowed; the hosts (faces towards the hub, the client, the server)
    class HubHost;
    class ApiHost;
    class ServerHost;
    ShellServices shell_;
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
    std::string temporaryPath_;
    bool mavericks_ = false, mainServerRunning_ = false, mainWorkingView_ = false;
    std::optional<double> tableSize_;
    // ---- Preview server: owned here (main thread) ----------------------------------------------
    std::shared_ptr<PreviewServer> httpServer_;
    void serverStarted(bool started, const std::string& error);
    // ---- Live refresh: the hub owns its state and sockets; made before the watching -----------
    class LiveHost;
    std::shared_ptr<LiveHost> liveHost_;
    std::shared_ptr<LiveRefreshHub> live_;
    std::unique_ptr<SerialQueue> liveScriptQueue_;  // the live script's minifier (joined at quit)
    void makeLiveRefresh();
    // ---- Watching and refresh sending: owned by Watching (app/Watching.h) ----------------------
    std::shared_ptr<Watching> watching_;
    // ---- Long-running processes: owned by the process supervisor; the self-test's timers here --
    class ProcessHost;
    std::shared_ptr<ProcessHost> processHost_;
    std::shared_ptr<ProcessSupervisor> processes_;
    void makeProcessSupervisor();
    TimerHandle dropboxTimerOne_, dropboxTimerTwo_;  // the file-watching self-test
    // The project folder as it was opened: the self-test's marker goes into that folder only,
    // never into one made again under its name.
    std::optional<Utilities::OpenedFolder> selfTestFolder_;
    void reportProcessWarning(const std::string& text);
    // ---- Static export: the engines' face towards the delegate, and the tools-pane timers -----
    class ExportHost;
    std::shared_ptr<ExportHost> exportHost_;
    std::vector<TimerHandle> toolsTimers_;
    // ---- Publishing and deploys: borrowed from the wiring root -------------------------------
    PublishFlow* publish_ = nullptr;
    DeployJobs* deploys_ = nullptr;
    // ---- Change notices: owned here --------------------------------------------------------------
    NotificationCenter keyNotices_;  // "devices" and "activities" change notices
    std::vector<Observation> subscriptions_;
};
}  // namespace vantrel
