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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "preview/FileWatcherPort.h"
#include "core/DraventopParser.h"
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
    // A pass's report, for the hub (which logs its issues and to-dos).
    void updateStatus(StatusReport report);
    // The settings file is missing: checked again after a second, then the core decides.
    void noConfig();
    // The log line of one issue of a report: "issue (type) path: message", on one line.
    static std::string issueLogLine(const CompileResult& issue);
    // The log line of one to-do: "todo path: message", or "todo (custom) path: message", on one line.
    static std::string todoLogLine(const ToDo& todo);
    // {"status": code, "message": text} as a desktop notification titled "Vantrel".
    void showNotification(const ordered_json& details);

    // The file's inode number; 0 when it does not exist.
    static std::uint64_t fileSystemNumber(const std::string& path);

    // ---- Import-dependency table (pipeline/ImportGraph.cpp) ---------------------------------
    // The pass calls these on its thread while it holds `dependentsLock_`; the table it keeps in
    // `WatchTables::dependents` changes only there. Paths are absolute texts.
    using DependentTable = std::map<std::string, Dependent>;  // "target|watch" -> record
    static std::string dependencyKey(const std::string& target, const std::string& watch) {
        return target + "|" + watch;
    }

    // The table updated for one source: its imports (globs expanded with the host's engine) as
    // records {filename, watch, type}, an unresolved one with the empty watch; its records for
    // imports it no longer has removed. A source that cannot be read loses all its records.
    DependentTable getAddAndRemoveDependents(DependentTable table, const std::string& filename,
                                             const std::string& type);
    // The same with the settings, the globbing table and the engine given.
    static DependentTable getAddAndRemoveDependentsIn(DependentTable table, const std::string& filename,
                                                      const std::string& type, const ConfigValues& config,
                                                      const ordered_json& globbingFiles, GlobExpander& globs);
    // The file an import names: `path` itself when it is a file; else, for a Sass source
    // (`ext` "scss" or "sass", letter case ignored), path.sass, its partial _name.sass (or
    // _name), path.scss, its partial (or _name); for any other source path.ext, its partial (or
    // _name). Later candidates may be folders; none of them may be `excluding`. "" when none
    // exists. Existence tests see letter case.
    static std::string findActualImport(const std::string& path, const std::string& ext,
                                        const std::string& excluding);
    // The top-level records above `record` in `dependents` (the table as the updates left it):
    // one per top-level source reached, in table order; `record` itself when nothing imports its
    // target. Targets are compared ignoring letter case. A record already on the walked chain is
    // not walked again, and one whose importers are all on the chain counts as a top.
    static std::vector<Dependent> digUpRecursive(const Dependent& record, const DependentTable& dependents);
    // The flattened table: for each record of `list` with a watch, one record {top, watch, type}
    // per top-level source above it that no record of `list` watches. Each target's tops are
    // worked out once, so shared imports (diamonds) cost no more than their edges.
    static DependentTable workOutHierarchy(const std::vector<Dependent>& list);
    // One importer chain above `record`, following the first importer in `list` each time whose
    // file is not on the chain yet (so a cycle is never entered twice): the records followed,
    // then {last importer, record's watch, record's type}.
    static std::vector<Dependent> digUp(const Dependent& record, const std::vector<Dependent>& list);
    // True for a partial (the name begins with "_") or a file that some record of `list` watches
    // (exact text): an import, not a source to compile.
    static bool isImport(const std::string& path, const std::vector<Dependent>& list);
    // The folders of the targets of the records whose type is one of `types`, in table order,
    // each once; with "sass" or "scss" among the types, a folder that begins with another folder
    // of the list (plain text) is left out.
    static std::vector<std::string> getLoadPaths(const DependentTable& table, const std::vector<std::string>& types);
    // The records of the table as a list, in key order.
    static std::vector<Dependent> recordsOf(const DependentTable& table);
    // The warning sheet for a models folder that was renamed or removed.
    void cantChangeModel();

    // ---- To-do collectors (pipeline/ToDoCollectors.cpp) -------------------------------------
    // Each reads the file (nothing when it cannot be read) and gives one record per to-do that its
    // scanner finds, in text order, with the path as given.
    static std::vector<ToDo> viewToDos(const std::string& path);
    static std::vector<ToDo> publicToDos(const std::string& path);
    static std::vector<ToDo> jsOrCssToDos(const std::string& path);
    static std::vector<ToDo> coffeeToDos(const std::string& path);
    static std::vector<ToDo> hamlToDos(const std::string& path);
    // Every match of the user's pattern, as custom records. An invalid pattern finds nothing; a
    // search that runs out of time finds nothing and sets `timedOut` (each logs one line).
    static std::vector<ToDo> customToDos(const std::string& path, const std::string& regex,
                                         bool* timedOut = nullptr);
    // Hands one line to the activity log. Any thread; returns at once.
    void updateActivityLog(const std::string& text) { host_.updateActivityLog(text); }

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

    // The watch-limit issue of the running stream, filed again by every pass over its root
    // (`limitRoot_`). Set on the main thread, read by passes.
    std::mutex limitMutex_;
    std::string limitRoot_;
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
