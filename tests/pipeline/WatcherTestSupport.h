#pragma once
// A watcher over a real temporary project with the fake event stream (or another one that a
// fixture names in `streamFactory`): events are injected, passes run on the watcher's real pass
// thread, and everything they post to the main thread runs when the test drains the test queue.
// Reports and refreshes are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CompileTestSupport.h"
#include "app/SettingsFile.h"
#include "app/UtilitiesSettings.h"
#include "core/Config.h"
#include "core/ProjectWrite.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "pipeline/WatcherHost.h"
#include "platform/fsevents/FakeEventStream.h"
#include "platform/fsevents/TestQueue.h"
#include "platform/http/HttpTestSupport.h"
#include "platform/Timer.h"
#include "publish/GithubPagesPreparation.h"

namespace vantrel::test {

// The sender's side for a watcher under test: no sockets, no proxy, and each refresh's message
// (its poll URL) handed to `pollUrl`.
struct RecordingRefreshTargets : RefreshTargets, RefreshSenderHost {
    std::function<void(std::string)> pollUrl;

    void forEachSocket(const std::function<void(http::WebSocket&)>&) const override {}
    void setGuid(std::string) override {}
    void setPollUrl(std::string message) override {
        if (pollUrl) pollUrl(std::move(message));
    }
    std::optional<long long> nodePort() const override { return std::nullopt; }
    void setTemplateDefaultLayout(std::string) override {}
};

// The application's side for a watcher under test: main-thread tasks go to a test queue, reports
// and phases are recorded, and the collections runner is a recording double (its own tests run
// the real one).
struct RecordingWatcherHost : WatcherHost {
    std::function<void(std::function<void()>)> post;
    std::function<void(StatusReport)> report;     // main thread
    std::function<void(const std::string&)> phase;  // pass thread
    std::function<std::vector<CompileResult>(const std::string&, const std::string&, const std::string&)> collections;
    int configMissingCalls = 0;

    void postToMain(std::function<void()> task) override { post(std::move(task)); }
    void updateStatusBar(StatusReport r) override { report(std::move(r)); }
    void configMissing() override { ++configMissingCalls; }
    void showNotification(const std::string&, const std::string&, const std::string&, int) override {}
    std::string documentRoot() const override { return {}; }
    std::vector<CompileResult> runCollections(const std::string& root, const std::string& with,
                                              const std::string& ignores) override {
        return collections ? collections(root, with, ignores) : std::vector<CompileResult>{};
    }
    void phaseStarted(const std::string& name) override {
        if (phase) phase(name);
    }
    void generalError(const std::string& text) override {
        std::lock_guard lock(recorded);
        sheets.push_back(text);
    }
    void updateActivityLog(const std::string& text) override {
        std::lock_guard lock(recorded);
        activityLines.push_back(text);
    }
    GlobExpander& globbingEngine() override { return globs; }
    ordered_json globbingFiles() const override { return ordered_json::object(); }
    // The Compass settings file: `compassAnswer` answered, and the calls recorded.
    std::string compassConfigCreate(const ConfigValues& config) override {
        std::lock_guard lock(recorded);
        compassCreates.push_back(config.root.value_or(""));
        return compassAnswer;
    }
    void compassCreated(bool created) override {
        std::lock_guard lock(recorded);
        compassNotices.push_back(created);
    }
    // The settings file's writer and migration are the program's own.
    bool setSettingsKey(const std::filesystem::path& file, std::string_view key, ordered_json value) override {
        return settings_file::setKey(file, key, std::move(value));
    }
    void fixTheConfig(const std::filesystem::path& folder) override { Utilities::fixTheConfig(folder); }
    // The hub's list: `hubIssues` as set by the test.
    std::shared_ptr<const std::vector<CompileResult>> compileErrors() const override {
        std::lock_guard lock(recorded);
        return hubIssues;
    }

    // A globbing engine that answers every pattern with `reply` and records what it was asked.
    struct FixedReplyGlobs : GlobExpander {
        std::string reply = kGlobbingError;
        std::vector<std::pair<std::string, std::string>> calls;  // folder, pattern
        std::string run(const std::string& folder, const std::string& pattern) override {
            calls.emplace_back(folder, pattern);
            return reply;
        }
    } globs;
    mutable std::mutex recorded;
    std::shared_ptr<const std::vector<CompileResult>> hubIssues = std::make_shared<const std::vector<CompileResult>>();
    std::vector<std::string> sheets;         // generalError texts
    std::vector<std::string> activityLines;  // updateActivityLog texts
    std::string compassAnswer;
    std::vector<std::string> compassCreates;  // roots
    std::vector<bool> compassNotices;
};

// What one pass saw, recorded by the phase that runs in every pass.
struct SeenPass {
    std::string directory;
    PassFlag flag = PassFlag::none;
    bool startup = false;
    bool full = false;
};

// Moves the file's modification time `seconds` ahead, as a later save would.
inline void bumpTime(const std::string& path, int seconds = 2) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

inline bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Swaps the project's folder `folder` for a link to `outside` (the folder itself moved aside to
// "FOLDER-moved") once, at the moment the write rule has let a folder named `name` pass, before
// the walk makes it. The write rule's hook is taken off at `end()` or when this goes.
class LinkSwapWhenChecked {
public:
    LinkSwapWhenChecked(const std::filesystem::path& folder, const std::filesystem::path& outside,
                        const std::string& name) {
        name_() = name;
        swap_() = [folder, outside] {
            std::filesystem::rename(folder, folder.string() + "-moved");
            std::filesystem::create_symlink(outside, folder);
        };
        projectWrite::setMomentHookForTests(&hook);
    }
    ~LinkSwapWhenChecked() { end(); }
    LinkSwapWhenChecked(const LinkSwapWhenChecked&) = delete;
    LinkSwapWhenChecked& operator=(const LinkSwapWhenChecked&) = delete;
    void end() { projectWrite::setMomentHookForTests(nullptr); }
    bool swapped() const { return !swap_(); }

private:
    static std::function<void()>& swap_() {
        static std::function<void()> swap;
        return swap;
    }
    static std::string& name_() {
        static std::string name;
        return name;
    }
    static void hook(projectWrite::Moment m, const std::filesystem::path& target) {
        if (m != projectWrite::Moment::checked || target.filename() != name_() || !swap_()) return;
        auto once = std::move(swap_());
        swap_() = nullptr;
        once();
    }
};

class WatcherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path().string() + "/";
        config.update([&](ConfigValues& v) {
            v.root = root;
            v.type = "vantrel";
        });
        makeWatcher();
    }
    void TearDown() override {
        watcher.reset();
        sender.reset();
    }

    void makeWatcher() {
        targets.pollUrl = [this](std::string message) {
            {
                std::lock_guard lock(mutex);
                refreshes.push_back(std::move(message));
            }
            refreshed.notify_all();
        };
        sender = std::make_unique<RefreshSender>(config, targets, targets);

        host.post = queue.poster();
        host.report = [this](StatusReport report) { reports.push_back(std::move(report)); };
        host.phase = [this](const std::string& name) {
            std::lock_guard lock(mutex);
            phases.push_back(name);
        };
        host.collections = [this](const std::string& root, const std::string& with, const std::string& ignores) {
            {
                std::lock_guard lock(mutex);
                collectionRuns.push_back({root, with, ignores});
            }
            return collectionsRunner ? collectionsRunner(root) : std::vector<CompileResult>{};
        };

        watcher = std::make_unique<ProjectWatcher>(ProjectWatcher::Parts{
            .config = config,
            .host = host,
            .streams = streamFactory ? streamFactory : fsevents::FakeEventStream::factory(streams),
            .timers = &timers,
            .refresh = sender.get(),
            .githubPages = &pages,
            .engines = &engines,
        });
        watcher->setPhase("deleted files", [this](PassState& state) {
            std::lock_guard lock(mutex);
            passes.push_back({state.directory, state.flag, state.startup, state.full});
        });
    }

    std::string rootNoSlash() const { return root.substr(0, root.size() - 1); }
    // The paths below the project folder relative to it; others as they are.
    std::vector<std::string> relative(const std::vector<std::string>& paths) const {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.starts_with(root) ? p.substr(root.size()) : p);
        return out;
    }
    std::string write(const std::string& relative, const std::string& text) {
        return folder.write(relative, text).string();
    }

    // Runs posted tasks until `count` final reports (not "100") have arrived.
    bool finalReports(size_t count) {
        return queue.runUntil([&] {
            size_t n = 0;
            for (const auto& r : reports)
                if (r.status != "100") ++n;
            return n >= count;
        });
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& r : reports) out.push_back(r.status.value_or("(none)"));
        return out;
    }
    // Starts watching and lets the start-up pass finish.
    void startWatching() {
        watcher->setupEventListener(config);
        ASSERT_TRUE(finalReports(1));
        reset();
    }
    void reset() {
        std::lock_guard lock(mutex);
        reports.clear();
        passes.clear();
        phases.clear();
        refreshes.clear();
    }
    // Every refresh asked for so far, in sending order: a marker refresh asked for now goes out
    // after them (no delay: deadline order is request order).
    std::vector<std::string> seenRefreshes() {
        sender->refresh("(marker)");
        std::unique_lock lock(mutex);
        refreshed.wait_for(lock, std::chrono::seconds(10), [&] { return !refreshes.empty() && refreshes.back() == "(marker)"; });
        auto out = refreshes;
        if (!out.empty() && out.back() == "(marker)") out.pop_back();
        refreshes.clear();
        return out;
    }
    fsevents::FakeEventStream& stream() { return *streams.back(); }

    TempFolder folder;
    std::string root;
    Config config;
    fsevents::TestQueue queue;
    ManualTimers timers;
    InterimGithubPagesPreparation pages;
    std::vector<fsevents::FakeEventStream*> streams;
    fsevents::EventStreamFactory streamFactory;  // set before SetUp for another stream than the fake
    RecordingRefreshTargets targets;
    std::unique_ptr<RefreshSender> sender;
    RecordingWatcherHost host;
    RecordingCompileEngines engines;
    std::unique_ptr<ProjectWatcher> watcher;

    std::mutex mutex;
    std::condition_variable refreshed;
    std::vector<StatusReport> reports;  // test thread only
    std::vector<SeenPass> passes;
    std::vector<std::string> phases;
    std::vector<std::string> refreshes;  // poll URLs recorded by refreshes, in sending order
    std::vector<std::vector<std::string>> collectionRuns;  // root, with, ignores of each run
    std::function<std::vector<CompileResult>(const std::string& root)> collectionsRunner;  // pass thread
};

}  // namespace vantrel::test
