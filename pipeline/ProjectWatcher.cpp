#include "pipeline/ProjectWatcher.h"

#include <algorithm>
#include <filesystem>

#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/CompileEngines.h"
#include "pipeline/FileTimes.h"
#include "pipeline/ImportGraph.h"
#include "pipeline/Intake.h"
#include "pipeline/OwnWrites.h"
#include "pipeline/PassFiles.h"
#include "pipeline/WatchedFolders.h"
#include "platform/Timer.h"
#include "platform/fsevents/WatchTree.h"

namespace vantrel {
namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// R joined with a relative part by path rules: one "/" between them, no trailing "/".
std::string joinRoot(const std::string& root, const std::string& part) { return text::joinPath(root, part); }

// The self-test's marker proves that events arrive, so it goes as soon as an event that may be
// its own reaches the watcher, whatever pass is running: an ordinary event of the project folder
// `root` (without "/") that names the marker, or that cannot name its entries. It is taken from
// the folder that was opened (`opened`), never from one made again under its name. Runs on the
// stream's thread and touches no state of the watcher.
void takeWatchingMarker(const std::string& root, const std::optional<Utilities::OpenedFolder>& opened,
                        const fsevents::Event& event) {
    if (event.path != root || event.flags != 0) return;
    if (event.namesKnown && std::none_of(event.names.begin(), event.names.end(),
                                         [](const std::string& name) { return isWatchingMarkerName(name); }))
        return;
    if (!(opened ? Utilities::deleteFileWatching(*opened) : Utilities::deleteFileWatching(root))) return;
    logLine("file watcher: the watching marker arrived; watching works");
}

}  // namespace

std::string PassState::inRoot(const std::string& part) const { return joinRoot(root, part); }

bool PassState::changedFolder(const std::string& folder) const {
    return std::find(changedFolders.begin(), changedFolders.end(), folder) != changedFolders.end();
}

bool PassState::changedWithin(const std::string& part) const {
    return std::any_of(changedFolders.begin(), changedFolders.end(),
                       [&](const std::string& folder) { return containsIgnoringCase(folder, part); });
}

bool PassState::projectFolderThere() const {
    if (tables.folderGone) return false;
    if (!tables.opened || Utilities::stillOpen(*tables.opened)) return true;
    watcher.projectFolderGone(tables, item.generation);
    return false;
}

ProjectWatcher::ProjectWatcher(Parts parts)
    : config_(parts.config), host_(parts.host), streams_(std::move(parts.streams)), timers_(parts.timers),
      refresh_(parts.refresh), githubPages_(parts.githubPages),
      noEngines_(parts.engines ? nullptr : makeNoCompileEngines()),
      engines_(parts.engines ? parts.engines : noEngines_.get()), phases_(BuildPass::defaultPhases()) {}

ProjectWatcher::~ProjectWatcher() { shutdown(); }

void ProjectWatcher::shutdown() {
    ++generation_;  // the running pass stops at its next check
    if (events_) {
        events_->stop();
        events_.reset();
    }
    passes_.shutdown();
    *alive_ = false;
}

void ProjectWatcher::post(std::function<void()> task) {
    host_.postToMain([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        auto token = alive.lock();
        if (token && *token) task();
    });
}

std::string ProjectWatcher::documentRoot() const {
    std::string root = host_.documentRoot();
    if (root.empty()) root = config_.snapshot()->root.value_or("");
    return withSlash(root);
}

// ---- Set-up ------------------------------------------------------------------------------------

void ProjectWatcher::setupEventListener(const Config& config) {
    auto values = config.snapshot();
    const std::string root = withSlash(values->root.value_or(""));
    if (values->root.value_or("").empty()) {
        logLine("file watcher: no project folder to watch");
        return;
    }

    // The earlier stream first: once it has stopped, none of its events is being taken in.
    if (events_) {
        events_->stop();
        events_.reset();
    }
    // New tables, with the project folder as it is now; a pass still running keeps the ones it
    // started with.
    const auto opened = Utilities::openedFolder(joinRoot(root, ""));
    {
        std::lock_guard lock(tablesMutex_);
        tables_ = std::make_shared<WatchTables>();
        tables_->opened = opened;
    }
    ++generation_;  // passes queued by an earlier set-up are dropped
    {
        std::lock_guard lock(limitMutex_);
        limitIssue_.reset();
        limitRoot_ = joinRoot(root, "");
    }

    fsevents::StreamSetup setup;
    setup.excluded.push_back(joinRoot(root, "converted-html"));
    // The export's next copy is made beside it under a hidden name (publish/HtmlEngine.h): not
    // watched either, or a large export would spend the system's watches while it is copied.
    setup.excluded.push_back(joinRoot(root, ".converted-html"));
    for (const auto& d : values->ignoreDirs)
        if (watchedFolders::usableIgnoreDir(d)) setup.excluded.push_back(joinRoot(root, d));
    const std::string& t = values->templateDirectory;
    setup.paths = {joinRoot(root, ""), joinRoot(root, t), joinRoot(root, values->rootModels),
                   joinRoot(root, t + "/" + values->rootLayouts), joinRoot(root, t + "/" + values->rootIncludes)};

    // The configured folders as they are now: a move of one of them arrives as a "rename" pass
    // for it (the output folders are watched paths for that alone).
    std::map<std::string, FolderIdentity> folders;
    for (const auto& configured : watchedFolders::configuredFolders(*values, root)) {
        auto identity = watchedFolders::folderIdentity(configured.folder);
        if (!identity) continue;
        folders[configured.folder] = *identity;
        const bool output = configured.key == "preprocessorScriptOutput" || configured.key == "preprocessorStyleOutput";
        if (output && std::find(setup.paths.begin(), setup.paths.end(), configured.folder) == setup.paths.end())
            setup.paths.push_back(configured.folder);
    }
    currentTables()->rootFolders = std::move(folders);

    watchedRoot_ = joinRoot(root, "");
    setup.pruneRoot = watchedRoot_;
    setup.listener = this;
    setup.post = [this](fsevents::Task task) { passes_.post(std::move(task)); };
    setup.arrived = [root = watchedRoot_, opened](const fsevents::Event& event) {
        takeWatchingMarker(root, opened, event);
    };
    events_ = streams_(std::move(setup));
    events_->start();
    logLine("file watcher: watching " + watchedRoot_);

    processAll(watchedRoot_, PassFlag::none, std::chrono::system_clock::now(), true);
}

void ProjectWatcher::stopWatching() {
    if (events_) events_->stop();
    ++generation_;
    if (!events_) return;
    events_.reset();
    logLine("file watcher: stopped");
}

std::shared_ptr<WatchTables> ProjectWatcher::currentTables() {
    std::lock_guard lock(tablesMutex_);
    return tables_;
}

// ---- Intake ------------------------------------------------------------------------------------

void ProjectWatcher::pathWatcher(fsevents::EventStream&, const fsevents::Event& event) {
    Intake intake = intakeOf(event, documentRoot());
    switch (intake.action) {
    case Intake::Action::drop:
        return;
    case Intake::Action::reset:
        // Events were lost: look at everything again, from a fresh set-up.
        logLine("file watcher: events were lost; watching is set up again");
        post([this] { setupEventListener(config_); });
        return;
    case Intake::Action::pass:
        if (onlyOwnChanges(event)) return;
        processAll(intake.item.directory, intake.item.flag, intake.item.date, false);
        return;
    }
}

bool ProjectWatcher::onlyOwnChanges(const fsevents::Event& event) {
    if (event.flags != 0 || !event.namesKnown || event.names.empty()) return false;
    std::string root = documentRoot();
    root.pop_back();
    auto tables = currentTables();
    // The self-test's marker asks for nothing: the stream's thread took it as its event arrived
    // (takeWatchingMarker), and neither its writing nor its removal starts a pass.
    for (const auto& name : event.names) {
        if (event.path == root && isWatchingMarkerName(name)) continue;
        if (!tables->ownWrites.ownEntry(event.path, name)) return false;
    }
    return true;
}

void ProjectWatcher::watchLimitReached(fsevents::EventStream&, std::size_t foldersLeftOut) {
    // The stream calls on the pass thread, between passes, each time the number changes: the
    // issue is kept here, so that every later pass over the project files it again, and goes to
    // the hub (in place of the earlier count, the issue being the project folder's) unless a
    // set-up replaced the stream meanwhile. No folder left out any more clears it.
    const std::uint64_t generation = generation_.load();
    std::optional<CompileResult> issue;
    std::string folder;
    {
        std::lock_guard lock(limitMutex_);
        if (generation != generation_ || limitRoot_.empty()) return;
        folder = limitRoot_;
        if (foldersLeftOut > 0) {
            issue.emplace();
            issue->filePath = limitRoot_;
            issue->type = "Watcher";
            issue->exception = "File watching is incomplete: the system limit on watched folders was reached; " +
                               std::to_string(foldersLeftOut) +
                               " folders are not watched. Raise fs.inotify.max_user_watches or add large folders "
                               "such as node_modules to \"ignoreDir\".";
        }
        limitIssue_ = issue;
    }
    post([this, generation, folder = std::move(folder), issue = std::move(issue)]() mutable {
        if (generation != generation_) return;
        StatusReport report;
        report.status = issue ? "500" : "200";
        report.processedPaths.push_back(std::move(folder));
        if (issue) report.compileErrors.push_back(std::move(*issue));
        host_.updateStatusBar(std::move(report));
    });
}

// ---- Passes ------------------------------------------------------------------------------------

void ProjectWatcher::processAll(const std::string& directory, PassFlag flag,
                                std::chrono::system_clock::time_point date, bool isStartup) {
    WorkItem item;
    item.directory = directory;
    item.flag = flag;
    item.isStartup = isStartup;
    item.config = &config_;
    item.date = date;
    item.generation = generation_;
    bool first = false;
    {
        std::lock_guard lock(askedMutex_);
        asked_.push_back(std::move(item));
        first = !askedTaskPosted_;
        askedTaskPosted_ = true;
    }
    // One task takes every pass asked for until it runs: what arrives while a pass runs waits
    // for the next such task, behind the pass.
    if (first) passes_.post([this] { runAsked(); });
}

void ProjectWatcher::runAsked() {
    std::vector<WorkItem> asked;
    {
        std::lock_guard lock(askedMutex_);
        asked.swap(asked_);
        askedTaskPosted_ = false;
    }
    // Passes of an earlier set-up are dropped before they are taken together with anything.
    std::erase_if(asked, [this](const WorkItem& item) { return item.generation != generation_; });
    for (const auto& item : takeTogether(std::move(asked), documentRoot())) runPass(item);
}

void ProjectWatcher::runPass(const WorkItem& item) {
    if (item.generation != generation_) return;
    try {
        runPublicProcess(item);
    } catch (const std::exception& e) {
        logLine(std::string("build pass: stopped by an error: ") + e.what());
    }
}

bool ProjectWatcher::fileIsNewer(const std::string& path, bool isStartUp, bool cache) {
    return fileTimes::fileIsNewerIn(*currentTables(), path, isStartUp, cache);
}

// ---- Reports -----------------------------------------------------------------------------------

void ProjectWatcher::updateStatus(StatusReport report) {
    bool rearm = report.compassChangedFullProcess;
    host_.updateStatusBar(std::move(report));
    if (rearm) setupEventListener(config_);
}

void ProjectWatcher::noConfig() {
    if (recheckPending_) return;
    auto check = [this] {
        recheckPending_ = false;
        auto root = config_.snapshot()->root.value_or("");
        std::error_code ec;
        if (!root.empty() && std::filesystem::exists(withSlash(root) + "vantrel.json", ec)) return;
        host_.configMissing();
    };
    if (!timers_) {
        check();
        return;
    }
    // A save that deletes the file and writes it again must not read as a missing file.
    recheckPending_ = true;
    timers_->schedule(std::chrono::milliseconds(1000), false,
                               [alive = std::weak_ptr<bool>(alive_), check] {
                                   auto token = alive.lock();
                                   if (token && *token) check();
                               });
}

void ProjectWatcher::showNotification(const ordered_json& details) {
    host_.showNotification(json::stringAt(details, "status").value_or(""),
                               json::stringAt(details, "message").value_or(""), "Vantrel", 1);
}

// ---- Import-dependency table and models folder ------------------------------------------------

DependentTable ProjectWatcher::getAddAndRemoveDependents(DependentTable table, const std::string& filename,
                                                         const std::string& type) {
    const auto settings = config_.snapshot();
    return importGraph::getAddAndRemoveDependentsIn(std::move(table), filename, type, *settings,
                                                    host_.globbingFiles(), host_.globbingEngine());
}

void ProjectWatcher::projectFolderGone(WatchTables& tables, std::uint64_t generation) {
    if (tables.folderGone.exchange(true)) return;
    // Only for the set-up that found it: a later one watches another folder, or this one anew.
    if (!generation_.compare_exchange_strong(generation, generation + 1)) return;
    const std::string root = tables.opened ? tables.opened->path.string() : std::string();
    logLine("file watcher: the project folder " + root +
            " was moved or deleted while open; nothing more is built or written there until a project folder is "
            "opened");
    post([this, generation = generation + 1, root] {
        if (generation != generation_) return;
        if (events_) {
            events_->stop();
            events_.reset();
        }
        CompileResult issue;
        issue.filePath = root;
        issue.type = "Watcher";
        issue.exception = "The project folder was moved or deleted while it was open: nothing more is built or "
                          "written there. Open the project folder again (from where it is now) to go on.";
        StatusReport report;
        report.status = "500";
        report.processedPaths.push_back(root);
        report.directory = root;
        report.compileErrors.push_back(std::move(issue));
        host_.updateStatusBar(std::move(report));
    });
}

void ProjectWatcher::cantChangeModel() { host_.generalError("'models' folder should not be renamed or removed!"); }

std::vector<CompileResult> ProjectWatcher::knownIssues() {
    std::vector<CompileResult> issues;
    if (auto published = host_.compileErrors()) issues = *published;
    std::lock_guard lock(unmergedMutex_);
    for (const auto& [id, reported] : unmerged_) issues.insert(issues.end(), reported.begin(), reported.end());
    return issues;
}

// ---- Phases ------------------------------------------------------------------------------------

bool ProjectWatcher::setPhase(const std::string& name, std::function<void(PassState&)> run) {
    for (auto& phase : phases_) {
        if (phase.name == name) {
            phase.run = std::move(run);
            return true;
        }
    }
    return false;
}

std::vector<std::string> ProjectWatcher::phaseNames() const {
    std::vector<std::string> names;
    for (const auto& phase : phases_) names.push_back(phase.name);
    return names;
}

}  // namespace vantrel
