#pragma once
// The watching half of the preview server object: watches the open project folder through the
// event stream, applies the intake rule (Intake.h) to its events, and runs one build pass for
// every accepted event on the watcher's one pass thread (first in, first out; never merged). The
// pass is in BuildPass.h.
//
// Threads: set-up, stop, `updateStatus` and `noConfig` run on the main thread. The stream hands
// its events straight to the pass thread, where the intake rule queues each accepted one as a
// pass behind those already asked for; only a loss of events goes to the main thread (to set
// watching up again). Passes reach the main thread only through posted tasks they never wait
// for. A set-up or a stop drops the passes queued before it. `shutdown` (or the destructor)
// stops the stream, drops queued passes, lets the running one end and joins the thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "preview/FileWatcherPort.h"
#include "core/Json.h"
#include "pipeline/BuildPass.h"
#include "pipeline/WatcherHost.h"
#include "platform/SerialQueue.h"
#include "platform/fsevents/EventStream.h"

namespace vantrel {

class Config;
struct ConfigValues;
class GithubPagesPreparation;
class RefreshSender;
class Timers;

class ProjectWatcher final : public FileWatcherPort, public fsevents::Listener {
public:
    struct Parts {
        Config& config;      // the application's live settings
        WatcherHost& host;
        fsevents::EventStreamFactory streams;  // makes the event stream of each set-up
        Timers* timers = nullptr;  // main-loop timers (the settings re-check); null: checked at once
        RefreshSender* refresh = nullptr;  // null: passes refresh nothing
        GithubPagesPreparation* githubPages = nullptr;
    };

    explicit ProjectWatcher(Parts parts);
    ~ProjectWatcher() override;
    ProjectWatcher(const ProjectWatcher&) = delete;
    ProjectWatcher& operator=(const ProjectWatcher&) = delete;

    // ---- Watching (main thread; the stream's calls on the pass thread) ---------------------
    void setupEventListener(const Config& config) override;
    void stopWatching() override;
    void pathWatcher(fsevents::EventStream& stream, const fsevents::Event& event) override;
    void watchLimitReached(fsevents::EventStream& stream, std::size_t foldersLeftOut) override;
    void shutdown();

    // ---- Passes -----------------------------------------------------------------------------
    // Queues one pass for the folder. Any thread.
    void processAll(const std::string& directory, PassFlag flag, std::chrono::system_clock::time_point date,
                    bool isStartup);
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
    RefreshSender* refreshSender() const { return refresh_; }
    GithubPagesPreparation* githubPages() const { return githubPages_; }
    std::vector<CompileResult> runCollections(const std::string& root, const std::string& with,
                                              const std::string& ignores) const {
        return host_.runCollections(root, with, ignores);
    }
    void notePhase(const std::string& name) const { host_.phaseStarted(name); }

    // Exclusion entries of the settings' ignored folders that exclude everything ("", "/",
    // ".") are left out, with a log line.
    static bool usableIgnoreDir(const std::string& name);

private:
    void post(std::function<void()> task);
    void runPass(const WorkItem& item);
    std::shared_ptr<WatchTables> currentTables();
    std::string documentRoot() const;

    Config& config_;
    WatcherHost& host_;
    fsevents::EventStreamFactory streams_;
    Timers* timers_;
    RefreshSender* refresh_;
    GithubPagesPreparation* githubPages_;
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

    // Raised by every set-up and stop: a queued pass of an earlier one is dropped when its turn
    // comes.
    std::atomic<std::uint64_t> generation_{0};
    // The pass thread: the stream's deliveries and the passes, in the order they were asked for.
    SerialQueue passes_;
};

}  // namespace vantrel
