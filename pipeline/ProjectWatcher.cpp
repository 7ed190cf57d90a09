#include "pipeline/ProjectWatcher.h"

#include "pipeline/CompileEngines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/Config.h"
#include "core/Log.h"
#include "core/Text.h"
#include "pipeline/FileTimes.h"
#include "pipeline/Intake.h"
#include "pipeline/OwnWrites.h"
#include "pipeline/PassFiles.h"
#include "core/Utilities.h"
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

}  // namespace

std::string PassState::inRoot(const std::string& part) const { return joinRoot(root, part); }

ProjectWatcher::ProjectWatcher(Parts parts)
    : config_(parts.config), host_(parts.host), streams_(std::move(parts.streams)), timers_(parts.timers),
      refresh_(parts.refresh), githubPages_(parts.githubPages),
      noEngines_(parts.engines ? nullptr : makeNoCompileEngines()),
      engines_(parts.engines ? parts.engines : noEngines_.get()), phases_(BuildPass::defaultPhases()) {}

ProjectWatcher::~ProjectWatcher() { shutdown(); }

namespace {

// A text for a log line: a long message is cut at whole characters; line breaks become blanks,
// or stay where `keepBreaks` (an error's caret line means something under the line above; the
// log keeps such a text as one entry).
std::string oneLine(std::string text, bool cut = true, bool keepBreaks = false) {
    if (!keepBreaks)
        for (auto& c : text)
            if (c == '\n' || c == '\r') c = ' ';
    if (cut && text.size() > 300) {
        std::size_t cut = 300;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        text = text.substr(0, cut) + "…";
    }
    return text;
}

}  // namespace

std::string ProjectWatcher::issueLogLine(const CompileResult& issue) {
    return "issue (" + (issue.type.empty() ? std::string("error") : issue.type) + ") " +
           oneLine(issue.filePath, false) + ": " + oneLine(issue.exception, true, true);
}

std::string ProjectWatcher::todoLogLine(const ToDo& todo) {
    return std::string(todo.custom ? "todo (custom) " : "todo ") + oneLine(todo.file, false) + ": " +
           oneLine(todo.message);
}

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

bool ProjectWatcher::usableIgnoreDir(const std::string& name) {
    if (name.empty() || name == "/" || name == ".") {
        logLine("file watcher: the ignored folder \"" + name + "\" would cover the whole project; left out");
        return false;
    }
    return true;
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
    // New tables; a pass still running keeps the ones it started with.
    {
        std::lock_guard lock(tablesMutex_);
        tables_ = std::make_shared<WatchTables>();
    }
    ++generation_;  // passes queued by an earlier set-up are dropped
    {
        std::lock_guard lock(limitMutex_);
        limitIssue_.reset();
        limitRoot_ = joinRoot(root, "");
    }

    fsevents::StreamSetup setup;
    setup.excluded.push_back(joinRoot(root, "converted-html"));
    for (const auto& d : values->ignoreDirs)
        if (usableIgnoreDir(d)) setup.excluded.push_back(joinRoot(root, d));
    const std::string& t = values->templateDirectory;
    setup.paths = {joinRoot(root, ""), joinRoot(root, t), joinRoot(root, values->rootModels),
                   joinRoot(root, t + "/" + values->rootLayouts), joinRoot(root, t + "/" + values->rootIncludes)};

    // The configured folders as they are now: a move of one of them arrives as a "rename" pass
    // for it (the output folders are watched paths for that alone).
    std::map<std::string, FolderIdentity> folders;
    for (const auto& configured : configuredFolders(*values, root)) {
        auto identity = folderIdentity(configured.folder);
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
    bool own = true;
    bool marker = false;
    for (const auto& name : event.names) {
        if (event.path == root && isWatchingMarkerName(name)) {
            marker = true;
        } else if (!tables->ownWrites.ownEntry(event.path, name)) {
            own = false;
        }
    }
    // The self-test's marker proves that events arrive, and asks for nothing else: it goes at
    // once, and starts no pass of its own.
    if (marker && passFiles::exists(root + "/" + std::string(kWatchingMarker))) {
        Utilities::deleteFileWatching(root);
        logLine("file watcher: the watching marker arrived; watching works");
    }
    return own;
}

void ProjectWatcher::watchLimitReached(fsevents::EventStream&, std::size_t foldersLeftOut) {
    // The stream calls on the pass thread, between passes: the issue is kept here, so that every
    // later pass over the project files it again, and goes to the hub unless a set-up replaced
    // the stream meanwhile.
    const std::uint64_t generation = generation_.load();
    CompileResult issue;
    {
        std::lock_guard lock(limitMutex_);
        if (generation != generation_ || limitRoot_.empty()) return;
        issue.filePath = limitRoot_;
        issue.type = "Watcher";
        issue.exception = "File watching is incomplete: the system limit on watched folders was reached; " +
                          std::to_string(foldersLeftOut) +
                          " folders are not watched. Raise fs.inotify.max_user_watches or add large folders such "
                          "as node_modules to \"ignoreDir\".";
        limitIssue_ = issue;
    }
    post([this, generation, issue = std::move(issue)]() mutable {
        if (generation != generation_) return;
        StatusReport report;
        report.status = "500";
        report.processedPaths.push_back(issue.filePath);
        report.compileErrors.push_back(std::move(issue));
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
    passes_.post([this, item = std::move(item)] { runPass(item); });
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
    return fileIsNewerIn(*currentTables(), path, isStartUp, cache);
}

bool ProjectWatcher::fileIsNewerIn(WatchTables& tables, const std::string& path, bool isStartUp, bool cache) {
    // A file as a pass wrote it is no change, however its date compares.
    if (tables.ownWrites.matches(path)) {
        if (auto mtime = fileTimes::modifiedNs(path); mtime && cache) {
            std::lock_guard lock(tables.fileCacheData);
            tables.fileCache[path] = *mtime;
        }
        return false;
    }
    std::lock_guard lock(tables.fileCacheData);
    auto known = tables.fileCache.find(path);
    if (known != tables.fileCache.end()) {
        auto mtime = fileTimes::modifiedNs(path);
        if (!mtime || *mtime <= known->second) return false;
        if (cache) known->second = *mtime;
        return true;
    }
    if (!isStartUp) {
        // First meeting outside the start-up pass: the file counts as new from now on. Only
        // the modification time changes; failures are ignored.
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    if (cache) tables.fileCache[path] = fileTimes::modifiedNs(path).value_or(fileTimes::nowNs());
    return true;
}

bool ProjectWatcher::canIProcessFileLocation(const std::string& path, const ConfigValues& config) {
    return processLocations(config).contains(path);
}

ProjectWatcher::ProcessLocations ProjectWatcher::processLocations(const ConfigValues& config) {
    ProcessLocations found;
    const std::string root = withSlash(config.root.value_or(""));
    std::error_code ec;
    for (const auto& d : config.ignoreDirs) {
        if (d.empty() || d == "/" || d == ".") continue;
        std::string folder = joinRoot(root, d);
        if (std::filesystem::exists(folder, ec)) found.ignored.push_back(std::move(folder));
    }
    if (!config.preprocessorLocations || config.preprocessorLocations->empty()) return found;
    for (const auto& entry : *config.preprocessorLocations) {
        auto first = entry.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        std::string location = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        std::string folder = joinRoot(root, location);
        if (std::filesystem::exists(folder, ec)) found.locations.push_back(std::move(folder));
    }
    return found;
}

bool ProjectWatcher::ProcessLocations::contains(const std::string& path) const {
    for (const auto& folder : ignored)
        if (path.starts_with(folder)) return false;
    for (const auto& folder : locations)
        if (path.starts_with(folder)) return true;
    return false;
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

std::uint64_t ProjectWatcher::fileSystemNumber(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_ino);
}

std::optional<FolderIdentity> ProjectWatcher::folderIdentity(const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    FolderIdentity identity;
    identity.device = (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
    identity.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME)
        identity.birthNs = std::int64_t(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    return identity;
}

std::vector<ProjectWatcher::ConfiguredFolder> ProjectWatcher::configuredFolders(const ConfigValues& config,
                                                                                const std::string& root) {
    auto normal = [](const std::string& path) {
        std::string out = std::filesystem::path(path).lexically_normal().string();
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    };
    const std::string r = normal(joinRoot(root, ""));
    const std::string t = normal(joinRoot(r, config.templateDirectory));
    std::vector<ConfiguredFolder> folders{{t, "templateDirectory", r},
                                          {normal(joinRoot(t, config.rootIncludes)), "rootIncludes", t},
                                          {normal(joinRoot(t, config.rootLayouts)), "rootLayouts", t}};
    for (const auto& [key, value] : {std::pair{"preprocessorScriptOutput", &config.preprocessorScriptOutput},
                                     std::pair{"preprocessorStyleOutput", &config.preprocessorStyleOutput}}) {
        if (!*value) continue;
        if (auto folder = outputFolderInRoot(r, **value)) folders.push_back({*folder, key, r});
    }
    folders.push_back({normal(joinRoot(r, config.rootModels)), "", r});
    return folders;
}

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
