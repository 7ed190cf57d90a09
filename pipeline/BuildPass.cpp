// The frame of a build pass: locks, the "100" report, the input, the phase table in order, and
// the final report. The phases themselves are in BuildPassPhases.cpp.
#include "pipeline/BuildPass.h"

#include "pipeline/ProjectWatcher.h"
#include "core/LogLevel.h"
#include "platform/Unbuilt.h"

namespace vantrel {

const char* flagText(PassFlag flag) { return flag == PassFlag::rename ? "rename" : ""; }

PassPhase pendingPhase(std::string name, std::function<bool(const PassState&)> when, std::string missing) {
    PassPhase phase;
    phase.name = name;
    phase.when = std::move(when);
    phase.pending = true;
    phase.run = [name, missing = std::move(missing)](PassState& state) {
        logLine("build pass: " + name + " for " + state.directory + " is not built yet");
        Unbuilt::note(missing);
    };
    return phase;
}

void ProjectWatcher::runPublicProcess(const WorkItem& item) {
    auto tables = currentTables();
    // Locks, in this order; the root-folder lock goes after the moved-folder phase.
    std::unique_lock fileCache(fileCacheLock_);
    std::unique_lock dependents(dependentsLock_);
    std::unique_lock compass(compassRunningLock_);
    std::unique_lock rootFolders(rootFoldersLock_);

    PassState state(*this, tables, item);
    state.root = state.config()->root.value_or("");
    if (!state.root.empty() && state.root.back() != '/') state.root += '/';
    state.directory = item.directory;
    state.changedFolders = item.changed.empty() ? std::vector<std::string>{item.directory} : item.changed;
    // A project folder that went away (moved, deleted, or made again under its name) is said
    // once (ProjectWatcher::projectFolderGone), and no pass runs over its old path.
    if (!state.projectFolderThere()) {
        logDebug("build pass: " + item.directory + " not run: the project folder is gone");
        return;
    }
    logDebug("build pass: start " + item.directory + " flag \"" + flagText(item.flag) + "\"");
    // A pass that took several folders together names each, so that a change can be followed to
    // the pass that took it in.
    for (const auto& folder : item.changed) logDebug("build pass: takes in " + folder);

    // Lists, and the working state for the hub.
    {
        StatusReport working;
        working.status = "100";
        post([this, working = std::move(working)]() mutable { host_.updateStatusBar(std::move(working)); });
    }

    // Input.
    state.flag = item.flag;
    state.startup = item.isStartup;
    state.full = state.startup;

    // The phases, each under its condition.
    for (const auto& phase : phases_) {
        if (phase.when && !phase.when(state)) continue;
        host_.phaseStarted(phase.name);
        phase.run(state);
        if (phase.name == "moved folders") {
            rootFolders.unlock();
            host_.phaseStarted("release the root-folder lock");
        }
    }
    if (rootFolders.owns_lock()) rootFolders.unlock();
    if (auto* sender = refreshSender()) state.refreshes.sendTo(*sender);

    // The report, unless the project closed meanwhile (the live settings, not the pass's).
    std::string openRoot = item.config->snapshot()->root.value_or("");
    if (!openRoot.empty() && openRoot.back() != '/') openRoot += '/';
    if (openRoot != state.root) {
        logLine("build pass: " + state.root + " is no longer open; report dropped");
        return;
    }
    // Nor is a pass over a folder that went away while it ran reported: its report would say
    // all is well.
    if (!state.projectFolderThere()) {
        logLine("build pass: " + state.root + " is gone; report dropped");
        return;
    }
    // A pass over the whole project files the watch-limit issue of the running stream again, or
    // clears an earlier one; before the report line, so that the line gives the hub's code.
    {
        std::lock_guard lock(limitMutex_);
        if (!limitRoot_.empty() && state.changedFolder(limitRoot_)) {
            state.processedPaths.push_back(limitRoot_);
            if (limitIssue_) state.compileErrors.push_back(*limitIssue_);
        }
    }
    StatusReport report;
    report.status = state.compileErrors.empty() ? "200" : "500";
    report.compileErrors = std::move(state.compileErrors);
    report.todos = std::move(state.todos);
    report.processedPaths = std::move(state.processedPaths);
    report.confRefresh = state.confRefresh;
    report.directory = state.directory;
    report.pathsToRemove = std::move(state.deletedPaths);
    report.rootFoldersUpdated = state.rootFoldersUpdated;
    report.compassChangedFullProcess = state.compassChangedFullProcess;
    report.collectionsRun = state.collectionsRun;
    report.tempDebug = state.tempDebug;
    logDebug("build pass: report " + *report.status + " for " + report.directory);
    host_.phaseStarted("status report");
    // Until the hub has it, the template checks of later passes see its issues here.
    std::uint64_t id = 0;
    {
        std::lock_guard lock(unmergedMutex_);
        id = nextReport_++;
        if (!report.compileErrors.empty()) unmerged_[id] = report.compileErrors;
    }
    post([this, id, report = std::move(report)]() mutable {
        updateStatus(std::move(report));
        std::lock_guard lock(unmergedMutex_);
        unmerged_.erase(id);
    });
}

}  // namespace vantrel
