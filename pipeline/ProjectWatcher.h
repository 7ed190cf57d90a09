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
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "preview/FileWatcherPort.h"
#include "core/DraventopParser.h"
#include "core/Json.h"
#include "pipeline/BuildPass.h"
#include "pipeline/WatcherHost.h"
#include "platform/SerialQueue.h"
#include "platform/fsevents/EventStream.h"

namespace vantrel {

class CompileEngines;
class Config;
struct ConfigValues;
class JSONCompiler;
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
    // marker starts no pass; the marker is removed as it arrives.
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
    // The folders that `canIProcessFileLocation` tests paths against, each looked up on disk
    // once: for asking about many paths with the same settings.
    struct ProcessLocations {
        std::vector<std::string> ignored;    // the ignored folders that exist
        std::vector<std::string> locations;  // the preprocessor locations that exist
        // The answer of `canIProcessFileLocation` for these folders.
        bool contains(const std::string& path) const;
    };
    static ProcessLocations processLocations(const ConfigValues& config);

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
    // The folder's identity (the link itself for a symbolic link); nothing when it does not exist.
    static std::optional<FolderIdentity> folderIdentity(const std::string& path);

    // A folder that the settings name, and the setting that stands for it: `key` is the setting
    // (the `Config` field and the key of "vantrel.json"; "" for the models folder, which stands
    // for none), `reference` the folder the setting's value is relative to.
    struct ConfiguredFolder {
        std::string folder;
        std::string key;
        std::string reference;
    };
    // In this order: the template folder, its includes and layouts folders, the script and
    // style output folders (only when set, and only inside the project), the models folder.
    // Paths are normalised, without a trailing "/". `root` is the project folder.
    static std::vector<ConfiguredFolder> configuredFolders(const ConfigValues& config, const std::string& root);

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
    // The same with the watched files of the records as a set (`watchedFiles`).
    static bool isImport(const std::string& path, const std::unordered_set<std::string>& watched);
    static std::unordered_set<std::string> watchedFiles(const DependentTable& table);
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

    // ---- Compile steps (pipeline/CompileSteps.cpp) -------------------------------------------
    // Each compiles one source for the pass `pass` (its settings, file-date cache, Compass table
    // and refreshes) and does what follows from it: the output or the error stylesheet, Base64,
    // prefixing and the minified copy inside the preprocessor locations, activity lines and the
    // refresh. The result carries the source's to-dos; an `exception` marks a failure. Steps never
    // throw; write errors are only logged. The pass thread.
    CompileResult compileSASS(PassState& pass, const std::string& source, const std::string& toPath,
                              const std::vector<std::string>& loadPaths, bool lineNumbers, const std::string& root,
                              const ConfigValues& config);
    CompileResult compileLESS(PassState& pass, const std::string& source, const std::string& toPath,
                              bool lineNumbers, const std::string& root, const ConfigValues& config);
    CompileResult compileStylus(PassState& pass, const std::string& source, const std::string& toPath,
                                bool lineNumbers, const std::string& root, const ConfigValues& config);
    CompileResult compileCoffee(PassState& pass, const std::string& source, const std::string& toPath,
                                const ConfigValues& config);
    CompileResult compileCompass(PassState& pass, const std::string& root, const std::string& source,
                                 const ConfigValues& config);
    // Runs the Base64 tool on a stylesheet (its result is not looked at).
    void base64(PassState& pass, const std::string& path);
    // Prefixes a stylesheet by the settings' "autoPrefixer"; an empty result when nothing ran.
    CompileResult autoPrefix(PassState& pass, const std::string& path);
    // The start-up pass's Compass set-up (with `useCompass` on): the settings file made, or its
    // project_path made the project folder's; its path goes to `processedPaths`.
    void setupCompass(PassState& pass, const ConfigValues& config, std::vector<std::string>& processedPaths,
                      bool useCompass);

    // The output of `file` (extension `extension`, "css" or "js"): beside it, or in the folder
    // `outputPath` below `root` (only the file name counts; "" is the root itself). Every
    // ".css." / ".js." of the path, any letter case, becomes ".".
    static std::string sortOutCompiledPath(const std::string& root, const std::string& file,
                                           const std::optional<std::string>& outputPath,
                                           const std::string& extension);
    // The folder `folder` below `root` (one "/" between them), normalised; nothing when it lies
    // outside `root`. Every output folder of the settings goes through this.
    static std::optional<std::string> outputFolderInRoot(const std::string& root, const std::string& folder);
    // The issue text of an output folder outside the project.
    static std::string outputOutsideProject(const std::string& folder);
    // True when the minified copy is missing or older than the file.
    static bool unminifiedIsNewer(const std::string& file, const std::string& minifiedPath);
    // The error stylesheet that shows `tool`'s error `error` in place of a page's content.
    static std::string errorStylesheet(const std::string& tool, const std::string& error);

    // Walkers with the rules of Utilities::getAllFiles (hidden items and linked folders left out).
    static std::vector<std::string> getAllFilesExcludingExtensions(const std::string& folder,
                                                                   const std::vector<std::string>& extensions);
    static std::vector<std::string> getAllSubdirectories(const std::string& folder);

    // To-dos of one source, as the compile steps collect them; `todoLESS` also those of the
    // files it imports from its own folder, first.
    static std::vector<ToDo> todoSASS(const std::string& path);
    static std::vector<ToDo> todoLESS(const std::string& path);
    static std::vector<ToDo> todoCoffee(const std::string& path);
    // Checks a JSON file with the given checker.
    static CompileResult parseJson(const std::string& path, JSONCompiler& compiler);

    CompileEngines& engines() const { return *engines_; }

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
    bool setSettingsKey(const std::filesystem::path& file, std::string_view key, ordered_json value) const {
        return host_.setSettingsKey(file, key, std::move(value));
    }
    void fixTheConfig(const std::filesystem::path& folder) const { host_.fixTheConfig(folder); }
    // The hub's issue list as last published, then the issues of this watcher's reports that the
    // hub has not merged yet. Any thread; never waits for the main thread.
    std::vector<CompileResult> knownIssues();
    // `noConfig` on the main thread, not waited for. Any thread.
    void noConfigLater() {
        post([this] { noConfig(); });
    }
    // The host's Sass globbing engine and its shared globbing table (the pass thread).
    GlobExpander& globbingEngine() const { return host_.globbingEngine(); }
    ordered_json globbingFiles() const { return host_.globbingFiles(); }
    // True once watching has been set up anew, stopped or shut down since the pass was queued:
    // a long phase ends early between two files.
    bool passStopped(const WorkItem& item) const { return item.generation != generation_; }

    // Exclusion entries of the settings' ignored folders that exclude everything ("", "/",
    // ".") are left out, with a log line.
    static bool usableIgnoreDir(const std::string& name);

private:
    // True when every entry the event names is an own write as it was left, or the marker (which
    // goes here). The pass thread.
    bool onlyOwnChanges(const fsevents::Event& event);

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
    std::unique_ptr<CompileEngines> noEngines_;  // when the parts give none
    CompileEngines* engines_;
    std::vector<PassPhase> phases_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The issues of reports posted to the main thread and not yet handed to the hub, by report.
    std::mutex unmergedMutex_;
    std::uint64_t nextReport_ = 0;
    std::map<std::uint64_t, std::vector<CompileResult>> unmerged_;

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
