#pragma once
// The watching half of the preview server object: watches the open project folder through the
// event stream, applies the intake rule (Intake.h) to its events, and runs the build passes they
// ask for on the watcher's one pass thread, in the order asked for. The passes asked for while
// another one runs wait for it and are then taken together (Intake.h `takeTogether`): a burst of
// changes costs a few passes, however many folders it touches. The pass is in BuildPass.h; what
// its phases share is in free functions beside it (README.md).
//
// Threads: set-up, stop, `updateStatus` and `noConfig` run on the main thread. The stream hands
// its events straight to the pass thread, where the intake rule asks for a pass for each
// accepted one; only a loss of events goes to the main thread (to set
// watching up again). The self-test's watching marker is taken on the stream's own thread as its
// event arrives, before the event waits for the pass thread, so a long pass cannot hold it back.
// Passes reach the main thread only through posted tasks they never wait for. A set-up or a stop
// drops the passes queued before it. `shutdown` (or the destructor) stops the stream, drops
// queued passes, lets the running one end and joins the thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/BuildPass.h"
#include "pipeline/WatcherHost.h"
#include "platform/SerialQueue.h"
#include "platform/fsevents/EventStream.h"
#include "preview/FileWatcherPort.h"

namespace vantrel {

class CompileEngines;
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
        CompileEngines* engines = nullptr;  // null: every tool run fails with kNoCompileTools
    };

    explicit ProjectWatcher(Parts parts);
    ~ProjectWatcher() override;
    ProjectWatcher(const ProjectWatcher&) = delete;
    ProjectWatcher& operator=(const ProjectWatcher&) = delete;

    // ---- Watching (main thread; the stream's calls on the pass thread) ---------------------
    void setupEventListener(const Config& config) override;
    void stopWatching() override;
    // An event that names only the passes' own writes (OwnWrites) and the self-test's watching
    // marker starts no pass; the marker was already removed on the stream's thread, as its event
    // arrived ("file watcher: the watching marker arrived; watching works").
    void pathWatcher(fsevents::EventStream& stream, const fsevents::Event& event) override;
    void watchLimitReached(fsevents::EventStream& stream, std::size_t foldersLeftOut) override;
    void shutdown();

    // ---- Passes -----------------------------------------------------------------------------
    // Asks for one pass for the folder; it runs after those asked for before it, and with those
    // asked for meanwhile where they can be taken together. Any thread.
    void processAll(const std::string& directory, PassFlag flag, std::chrono::system_clock::time_point date,
                    bool isStartup);
    // The pass itself (pipeline/BuildPass.cpp); runs on the pass thread.
    void runPublicProcess(const WorkItem& item);
    // The file-date test on the current tables (a pass uses its own: `fileTimes::fileIsNewerIn`).
    bool fileIsNewer(const std::string& path, bool isStartUp, bool cache);
    // True once watching has been set up anew, stopped or shut down since the pass was queued:
    // a long phase ends early between two files.
    bool passStopped(const WorkItem& item) const { return item.generation != generation_; }
    // Replaces the work of the named phase (before watching starts); false when none has it.
    bool setPhase(const std::string& name, std::function<void(PassState&)> run);
    std::vector<std::string> phaseNames() const;

    // ---- What the passes reach ----------------------------------------------------------------
    WatcherHost& host() const { return host_; }
    CompileEngines& engines() const { return *engines_; }
    RefreshSender* refreshSender() const { return refresh_; }
    GithubPagesPreparation* githubPages() const { return githubPages_; }
    // Hands one line to the activity log. Any thread; returns at once.
    void updateActivityLog(const std::string& text) { host_.updateActivityLog(text); }
    // importGraph::getAddAndRemoveDependentsIn with the live settings and the host's globbing.
    // The pass thread, holding `dependentsLock_`.
    DependentTable getAddAndRemoveDependents(DependentTable table, const std::string& filename,
                                             const std::string& type);
    // The warning sheet for a models folder that was renamed or removed.
    void cantChangeModel();
    // The project folder of `tables` is no longer at its path (moved or deleted). The first call
    // for a set-up logs it once, makes the running pass stop at its next check, drops the passes
    // queued, stops watching, and files one issue on the project folder with the hub (the
    // dashboard no longer reads as all well). No pass runs until watching is set up anew, which
    // opening a folder does. Any thread; `generation` is the set-up of the pass that found it.
    void projectFolderGone(WatchTables& tables, std::uint64_t generation);

    // ---- Reports ------------------------------------------------------------------------------
    // A pass's report, for the hub (which logs its issues and to-dos). Main thread.
    void updateStatus(StatusReport report);
    // The settings file is missing: checked again after a second, then the core decides. Main
    // thread; `noConfigLater` asks for it from any thread.
    void noConfig();
    void noConfigLater() { post([this] { noConfig(); }); }
    // {"status": code, "message": text} as a desktop notification titled "Vantrel".
    void showNotification(const ordered_json& details);
    // The hub's issue list as last published, then the issues of this watcher's reports that the
    // hub has not merged yet. Any thread; never waits for the main thread.
    std::vector<CompileResult> knownIssues();

private:
    // True when every entry the event names is an own write as it was left, or the marker. The
    // pass thread.
    bool onlyOwnChanges(const fsevents::Event& event);
    void post(std::function<void()> task);
    void runPass(const WorkItem& item);
    // The pass thread: the passes asked for since the last call, taken together, one after another.
    void runAsked();
    std::shared_ptr<WatchTables> currentTables();
    std::string documentRoot() const;

    Config& config_;
    WatcherHost& host_;
    fsevents::EventStreamFactory streams_;
    Timers* timers_;
    RefreshSender* refresh_;
    GithubPagesPreparation* githubPages_;
    std::unique_ptr<CompileEngines> noEngines_;  // when the parts give none
    CompileEngines* engines_;
    std::vector<PassPhase> phases_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The issues of reports posted to the main thread and not yet handed to the hub, by report.
    std::mutex unmergedMutex_;
    std::uint64_t nextReport_ = 0;
    std::map<std::uint64_t, std::vector<CompileResult>> unmerged_;
    // Main thread: the running stream, R without "/" of it, and the settings re-check.
    std::unique_ptr<fsevents::EventStream> events_;
    std::string watchedRoot_;
    bool recheckPending_ = false;
    // The watch-limit issue of the running stream, filed again by every pass over its root
    // (`limitRoot_`). Set on the main thread, read by passes.
    std::mutex limitMutex_;
    std::string limitRoot_;
    std::optional<CompileResult> limitIssue_;
    // The tables, replaced whole at set-up.
    std::mutex tablesMutex_;
    std::shared_ptr<WatchTables> tables_ = std::make_shared<WatchTables>();
    // Passes run one at a time; they take these in this order.
    std::mutex fileCacheLock_, dependentsLock_, compassRunningLock_, rootFoldersLock_;
    // Raised by every set-up and stop: a queued pass of an earlier one is dropped at its turn.
    std::atomic<std::uint64_t> generation_{0};
    // The passes asked for and not yet begun, in order; a task that runs them is on `passes_`
    // while `askedTaskPosted_`.
    std::mutex askedMutex_;
    std::vector<WorkItem> asked_;
    bool askedTaskPosted_ = false;
    // The pass thread: the stream's deliveries and the passes, in the order they were asked for.
    SerialQueue passes_;
};

}  // namespace vantrel
