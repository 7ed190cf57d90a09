#pragma once
// One build pass: the frame (locks, the "100" report, the input, the final report) around a
// table of phases that run in a fixed order, each under its own condition. A phase that is not
// built stands in the table as a `pendingPhase` entry: it logs that its condition held and notes
// what is not built yet, and does nothing else.
//
// Phases ask for live refreshes through the pass's `refreshes`, never the sender itself: the
// frame sends them once every phase has run, so that one pass reloads each page at most once,
// however many files it handled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CompileResult.h"
#include "core/Config.h"
#include "core/FileStamp.h"
#include "core/ToDo.h"
#include "core/Utilities.h"
#include "pipeline/OwnWrites.h"
#include "pipeline/RefreshSender.h"

namespace vantrel {

class ProjectWatcher;

// One edge of the import-dependency table: `target` imports `watch` ("" when the import named
// no existing file). `type` is the target's kind: "sass", "scss", "less", "styl", or "css" / "js"
// for a ".van.css" / ".van.js" join.
struct Dependent {
    std::string target;
    std::string watch;
    std::string type;
};
// The import-dependency table (ImportGraph.h): "target|watch" -> record, in key order.
using DependentTable = std::map<std::string, Dependent>;

// Who a folder is, whatever its name: a moved folder keeps it. The birth time (where the file
// system gives one) tells a new folder from a deleted one whose inode number it reuses.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> birthNs;
    // Birth times count only when both sides have one.
    bool sameFolder(const FolderIdentity& other) const {
        return device == other.device && inode == other.inode &&
               (!birthNs || !other.birthNs || *birthNs == *other.birthNs);
    }
};

// One compile of a source as it read it: the moment before it read the source (and its imports),
// on the file-date scale, and its output's date once written. A save after that moment is one the
// output does not hold, whatever the output's own date says.
struct CompileRead {
    std::int64_t startedNs = 0;
    std::string output;
    std::int64_t outputNs = 0;
};


// The watcher's tables. A set-up makes new ones; a running pass keeps the ones it started with.
struct WatchTables {
    // The project folder as the set-up found it (nothing when there was none): passes write only
    // while its path still names that folder (`PassState::projectFolderThere`). Set before the
    // first pass, read-only afterwards.
    std::optional<Utilities::OpenedFolder> opened;
    // Raised once the folder was found moved or deleted: no pass on these tables runs again.
    std::atomic<bool> folderGone{false};
    std::mutex fileCacheData;  // short: guards the map itself, not a pass
    std::unordered_map<std::string, FileStamp> fileCache;  // path -> the file as last seen
    // Changed only by a pass, under the watcher's `dependentsLock_` (ImportGraph.h).
    DependentTable dependents;
    // The configured folders (WatchedFolders.h) as set-up found them, followed
    // by the moved-folders phase under the watcher's `rootFoldersLock_`.
    std::map<std::string, FolderIdentity> rootFolders;
    std::map<std::string, std::string> lastCompassFiles;  // CSS output -> Sass source
    OwnWrites ownWrites;  // what the passes wrote, as they left it
    // Per compiled or joined source, when its last compile began reading it and the date its
    // output had once written (under `fileCacheData`; FileTimes.h, `changedSinceRead`).
    std::unordered_map<std::string, CompileRead> compileReads;
};

// A work list of the compile stage: absolute paths in the order first added, each once.
class WorkList {
public:
    void add(const std::string& path) {
        if (seen_.insert(path).second) items_.push_back(path);
    }
    bool contains(const std::string& path) const { return seen_.contains(path); }
    const std::vector<std::string>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<std::string> items_;
    std::unordered_set<std::string> seen_;
};

// What the classification of changed files hands to the compile, join and image phases.
struct WorkLists {
    WorkList sassSources, sassTargets;
    WorkList lessSources, lessTargets;
    WorkList stylusSources, stylusTargets;
    WorkList coffeeSources;
    WorkList cssFiles, cssTargets;  // stylesheets and ".van.css" joins
    WorkList jsFiles, jsTargets;    // scripts and ".van.js" joins
    WorkList pngImages, jpegImages, svgImages;
};

// Why a pass runs besides its folder: `rename` when a watched folder moved or went away (the
// log line and the phases' texts call it "rename").
enum class PassFlag { none, rename };
const char* flagText(PassFlag flag);  // "" or "rename"

// What a file change asks a pass to do.
struct WorkItem {
    std::string directory;  // D: the changed folder, no trailing "/"
    // Several changed folders taken together (Intake.h `takeTogether`): each once, and
    // `directory` is their common folder. Empty: `directory` is the one changed folder.
    std::vector<std::string> changed;
    PassFlag flag = PassFlag::none;
    bool isStartup = false;
    Config* config = nullptr;  // the live settings, not a copy: the pass writes the collections
    std::chrono::system_clock::time_point date;
    std::uint64_t generation = 0;  // the set-up that queued it
};

// The state the phases share, owned by the pass. The pass reads the settings once, at its start:
// every phase sees that one snapshot.
struct PassState {
    PassState(ProjectWatcher& w, WatchTables& t, const WorkItem& i)
        : watcher(w), tables(t), item(i), settings(i.config->snapshot()) {}
    PassState(ProjectWatcher& w, std::shared_ptr<WatchTables> t, const WorkItem& i)
        : PassState(w, *t, i) {
        sharedTables = std::move(t);
    }
    ProjectWatcher& watcher;
    WatchTables& tables;
    std::shared_ptr<WatchTables> sharedTables;  // `tables`, for work that outlives the pass; may be null
    const WorkItem& item;
    const Config::Snapshot settings;
    std::string root;  // R: the project folder with its trailing "/", fixed at the start
    // The folder of the pass: the changed folder, or the common folder of those taken together.
    std::string directory;
    // The changed folders themselves (`directory` alone unless several were taken together).
    // Rules about which folder changed ask these; rules about what lies below it ask `directory`.
    std::vector<std::string> changedFolders;
    PassFlag flag = PassFlag::none;
    bool startup = false;
    bool full = false;
    bool modelsChanged = false;
    bool confRefresh = false;
    bool rootFoldersUpdated = false;
    bool compassChangedFullProcess = false;
    int tempDebug = -1;
    std::vector<CompileResult> compileErrors;
    std::vector<ToDo> todos;
    std::vector<std::string> processedPaths;
    std::vector<std::string> deletedPaths;
    bool collectionsRun = false;  // the collections runner ran: its issues are all filed anew
    // The paths that listed issues name, read when the pass first writes a file (PassFiles.h).
    std::optional<std::unordered_set<std::string>> listedIssuePaths;
    PassRefreshes refreshes;
    WorkLists lists;  // filled by the classification of changed files
    // The Sass and CSS folders of the project's Compass settings file, read by the first Compass
    // compile of the pass (for the project folder `root`).
    struct CompassFolders {
        std::string root, sass, css;
    };
    std::optional<CompassFolders> compassFolders;

    const Config::Snapshot& config() const { return settings; }
    // R joined with a relative part, one "/" between them ("" gives R without its "/").
    std::string inRoot(const std::string& part) const;
    // True when `folder` is one of the changed folders (exact text).
    bool changedFolder(const std::string& folder) const;
    // True when a changed folder contains `part` as text, letter case ignored (what the phases'
    // conditions ask of a folder: "is it in the templates", "in the models").
    bool changedWithin(const std::string& part) const;
    // True while the project folder's path still names the folder that was opened (the same
    // device and inode). Once it does not (the folder was moved, deleted, or made again under
    // its name), the watcher is told (`ProjectWatcher::projectFolderGone`) and this is false for
    // every later pass on the same tables. Asked before a pass, before its report, and before
    // an output is written or a folder made for one: nothing is created at a path that is no
    // longer the project.
    bool projectFolderThere() const;
};

struct PassPhase {
    std::string name;
    std::function<bool(const PassState&)> when;
    std::function<void(PassState&)> run;
    bool pending = false;  // made by `pendingPhase`
};

// A phase that is not built yet: logs that its condition held and notes `missing`.
PassPhase pendingPhase(std::string name, std::function<bool(const PassState&)> when, std::string missing);

class BuildPass {
public:
    // Phases 4 to 13 in order; their names are fixed (tests replace entries by name).
    static std::vector<PassPhase> defaultPhases();
};

}  // namespace vantrel
