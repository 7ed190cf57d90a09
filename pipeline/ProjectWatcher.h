#pragma once
// The watching half of the preview server object: watches the open project folder through the
// event stream, filters its events, and runs one build pass for every accepted event on the
// watcher's one pass thread (first in, first out; never merged). The pass is in BuildPass.h.
//
// Threads: set-up, stop, the stream's deliveries, `updateStatus` and `noConfig` run on the main
// thread. Passes run on the pass thread and reach the main thread only through posted tasks
// they never wait for. `shutdown` (or the destructor) stops the stream, drops queued passes,
// lets the running one end and joins the thread.
//
// Event rules, decided in `pathWatcher`:
// - flags 0x1d900, 0x11000 and 0x19100 exactly are per-file noise: dropped;
// - a path inside a hidden folder below the project's first level ("/." below the project
//   folder), or holding "/.git" or "/.githubsettings", is dropped;
// - flags 0x1 (events were lost) set watching up again, which starts a full start-up pass;
// - flags exactly 0x20 (a watched folder moved or went away) give the pass the flag "rename".
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview/FileWatcherPort.h"
#include "app/StatusHub.h"
#include "pipeline/BuildPass.h"
#include "core/Json.h"
#include "platform/fsevents/EventStream.h"

namespace vantrel {

class Config;
struct ConfigValues;
class GithubPagesPreparation;
class RefreshSender;
class Timers;

class ProjectWatcher final : public FileWatcherPort, public fsevents::Listener {
public:
    struct Services {
        Config* config = nullptr;  // the application's live settings
        std::function<void(std::function<void()>)> postToMain;
        std::function<void(StatusReport)> updateStatusBar;  // main thread
        std::function<void()> configMissing;                // main thread
        std::function<void(const std::string& code, const std::string& message, const std::string& title,
                           int priority)>
            showNotification;
        Timers* timers = nullptr;  // main-loop timers (the settings re-check)
        RefreshSender* refresh = nullptr;
        GithubPagesPreparation* githubPages = nullptr;
        // The preview server's document root; empty or unset: the settings' project folder.
        std::function<std::string()> documentRoot;
        fsevents::EventStreamFactory streamFactory;  // empty: the inotify stream
        // Told the name of every phase that runs, in order (tests).
        std::function<void(const std::string&)> onPhase;
        // Runs the collections runner (root, root + template folder, ignored folders joined
        // with ","); empty: a new `CollectionEngine` per run.
        std::function<std::vector<CompileResult>(const std::string&, const std::string&, const std::string&)>
            runCollections;
    };

    explicit ProjectWatcher(Services services);
    ~ProjectWatcher() override;
    ProjectWatcher(const ProjectWatcher&) = delete;
    ProjectWatcher& operator=(const ProjectWatcher&) = delete;

    // ---- Watching (main thread) -------------------------------------------------------------
    void setupEventListener(const Config& config) override;
    void stopWatching() override;
    void pathWatcher(fsevents::EventStream& stream, const fsevents::Event& event) override;
    void watchLimitReached(fsevents::EventStream& stream, std::size_t foldersLeftOut) override;
    void shutdown();

    // ---- Passes -----------------------------------------------------------------------------
    // Queues one pass for the folder; `isStartup` is "YES" or "NO". Any thread.
    void processAll(const std::string& directory, const std::string& flag,
                    std::chrono::system_clock::time_point date, const std::string& isStartup);
    // The pass itself (pipeline/BuildPass.cpp); runs on the pass thread.
    void runPublicProcess(const WorkItem& item);
    // The file-date test on the current tables (a pass uses its own: `fileIsNewerIn`).
    bool fileIsNewer(const std::string& path, bool isStartUp, bool cache);
    static bool fileIsNewerIn(WatchTables& tables, const std::string& path, bool isStartUp, bool cache);
    static bool canIProcessFileLocation(const std::string& path, const ConfigValues& config);

    // ---- Reports (main thread) --------------------------------------------------------------
    void updateStatus(StatusReport report);
    // The settings file is missing: checked again after a second, then the core decides.
    void noConfig();
    // The log line of one issue of a report: "issue (type) path: message", on one line.
    static std::string issueLogLine(const CompileResult& issue);
    // {"status": code, "message": text} as a desktop notification titled "Vantrel".
    void showNotification(const ordered_json& details);

    // The file's inode number; 0 when it does not exist.
    static std::uint64_t fileSystemNumber(const std::string& path);

    // ---- Phases -----------------------------------------------------------------------------
    // Replaces the work of the named phase (before watching starts); false when none has it.
    bool setPhase(const std::string& name, std::function<void(PassState&)> run);
    std::vector<std::string> phaseNames() const;
    RefreshSender* refreshSender() const { return services_.refresh; }
    GithubPagesPreparation* githubPages() const { return services_.githubPages; }
    std::vector<CompileResult> runCollections(const std::string& root, const std::string& with,
                                              const std::string& ignores) const;
    void notePhase(const std::string& name) const {
        if (services_.onPhase) services_.onPhase(name);
    }

    // Exclusion entries of the settings' ignored folders that exclude everything ("", "/",
    // ".") are left out, with a log line.
    static bool usableIgnoreDir(const std::string& name);

private:
    void post(std::function<void()> task);
    void runPasses();
    std::shared_ptr<WatchTables> currentTables();
    std::string documentRoot() const;

    Services services_;
    std::vector<PassPhase> phases_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Main thread.
    std::unique_ptr<fsevents::EventStream> events_;
    std::string watchedRoot_;  // R without "/" of the running stream
    std::optional<CompileResult> limitIssue_;
    bool recheckPending_ = false;

    // The tables, replaced whole at set-up.
    std::mutex tablesMutex_;
    std::shared_ptr<WatchTables> tables_ = std::make_shared<WatchTables>();

    // Passes run one at a time; they take these in this order.
    std::mutex fileCacheLock_, dependentsLock_, compassRunningLock_, rootFoldersLock_;

    // The pass queue.
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<WorkItem> queue_;
    std::uint64_t generation_ = 0;  // guarded by queueMutex_
    bool stopping_ = false;
    std::thread passThread_;
};

}  // namespace vantrel
