// The phases' share of a build pass, apart from the program: the real watcher (inotify event
// stream, pass thread, phase table) with the program's compile tools, on a generated project of
// 200 Liquid templates, 300 models and a Sass source with a partial. A host that timestamps every
// phase as the pass announces it (`WatcherHost::phaseStarted`) gives each phase's time: from its
// start to the next phase's start, the last one's to the pass's "status report" (so the last
// phase also carries the frame's closing: the refresh hand-off and the report's assembly). The
// pass time runs from its first phase to "status report"; the frame's few steps before its first
// phase (the locks, the "100" report) are outside it.
//
// Prints the start-up pass's phases, then for BENCH_SCSS_SAVES (40) saves of styles/main.scss
// the pass of each save: per phase, the passes it ran in, median and p95 in milliseconds over the
// passes it ran in, and its share of the passes' summed time; then the same for the other passes
// the saves caused (the compiled stylesheet's folder). Built and run by build-pass.sh; asserts
// nothing.
//   pass-phases-bench            (BENCH_SCSS_SAVES, BENCH_GAP_MS: quiet time before a save, 500)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/CompileTools.h"
#include "app/SettingsFile.h"
#include "app/SettingsLoader.h"
#include "app/UtilitiesSettings.h"
#include "core/Config.h"
#include "core/Json.h"
#include "pipeline/CompileEngines.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "pipeline/WatcherHost.h"
#include "platform/SerialQueue.h"
#include "platform/fsevents/EventStream.h"
#include "tools/CollectionEngine.h"
#include "tools/GlobbingEngine.h"

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The phases whose share the figures are for.
const std::set<std::string> kAskedFor{"moved folders", "deleted files", "image optimisation",
                                      "template checks", "Compass settings folder", "settings and model files"};

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The benchmark project of build-pass.js: 200 templates, each with a model, 100 models more, and
// a Sass source with a partial, compiled into css/.
void makeProject(const fs::path& root) {
    write(root / "vantrel.json", json::pretty(ordered_json{{"projectName", "Bench"},
                                                           {"type", "vantrel"},
                                                           {"serverHostname", "127.0.0.1"},
                                                           {"reload", 0},
                                                           {"preprocessorLocations", {"styles"}},
                                                           {"preprocessorStyleOutput", "css"}}));
    for (int i = 0; i < 200; ++i)
        write(root / "templates" / ("page-" + std::to_string(i) + ".liquid"),
              "<h1>{{ title }}</h1>\n{% for p in items %}<p>{{ p }}</p>{% endfor %}\n");
    for (int i = 0; i < 300; ++i)
        write(root / "models" / ("page-" + std::to_string(i) + ".json"),
              json::dump(ordered_json{{"title", "Page " + std::to_string(i)}, {"items", {1, 2, 3}}}));
    write(root / "styles/_palette.scss", "$brand: #123456;\n");
    write(root / "styles/main.scss", "@import \"palette\";\nh1 { color: $brand; }\n");
    fs::create_directories(root / "css");
}

// One pass as its phases announced it: each phase's name and start, "status report" last.
struct PassTiming {
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    std::string directory;  // from its report

    double totalMs() const { return ms(marks.front().second, marks.back().second); }
    // Each phase's time, in order ("status report" is the end, not a phase).
    std::vector<std::pair<std::string, double>> phases() const {
        std::vector<std::pair<std::string, double>> out;
        for (size_t i = 0; i + 1 < marks.size(); ++i)
            out.emplace_back(marks[i].first, ms(marks[i].second, marks[i + 1].second));
        return out;
    }
    static double ms(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }
};

// The program's side of the watcher, as the application wires it (app/Watching.cpp), but with
// its own main thread and no windows: every phase is timed, and every final report is matched
// with the pass that sent it (passes run one at a time, and report in the order they end).
class BenchHost final : public WatcherHost {
public:
    void postToMain(std::function<void()> task) override { main_.post(std::move(task)); }
    void updateStatusBar(StatusReport report) override {
        std::lock_guard lock(mutex_);
        lastActivity_ = Clock::now();
        if (report.status.value_or("") == "100") {
            ++started_;
            return;
        }
        if (reported_ < ended_.size()) ended_[reported_].directory = report.directory;
        ++reported_;
        changed_.notify_all();
    }
    void configMissing() override {}
    void showNotification(const std::string&, const std::string&, const std::string&, int) override {}
    std::string documentRoot() const override { return {}; }
    std::vector<CompileResult> runCollections(const std::string& root, const std::string& with,
                                              const std::string& ignores) override {
        return CollectionEngine().run(root, with, ignores);
    }
    void generalError(const std::string& text) override { std::fprintf(stderr, "sheet: %s\n", text.c_str()); }
    void updateActivityLog(const std::string&) override {}
    GlobExpander& globbingEngine() override { return globs_; }
    ordered_json globbingFiles() const override { return ordered_json::object(); }
    std::string compassConfigCreate(const ConfigValues& config) override {
        return Utilities::compassConfigCreate(config);
    }
    void compassCreated(bool) override {}
    bool setSettingsKey(const std::filesystem::path& file, std::string_view key, ordered_json value) override {
        return settings_file::setKey(file, key, std::move(value));
    }
    void fixTheConfig(const std::filesystem::path& folder) override { Utilities::fixTheConfig(folder); }
    std::shared_ptr<const std::vector<CompileResult>> compileErrors() const override { return issues_; }
    void phaseStarted(const std::string& name) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        lastActivity_ = now;
        current_.marks.emplace_back(name, now);
        if (name != "status report") return;
        ended_.push_back(std::move(current_));
        current_ = {};
    }

    // The passes reported so far, from the `from`-th on.
    std::vector<PassTiming> reportedFrom(size_t from) {
        std::lock_guard lock(mutex_);
        return {ended_.begin() + static_cast<long>(std::min(from, reported_)),
                ended_.begin() + static_cast<long>(reported_)};
    }
    size_t reported() {
        std::lock_guard lock(mutex_);
        return reported_;
    }
    // Waits (up to ten minutes) until `count` passes have reported and no pass has started or
    // reported for `gap`.
    bool waitQuiet(size_t count, std::chrono::milliseconds gap) {
        const auto end = Clock::now() + std::chrono::minutes(10);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (reported_ >= count && reported_ >= started_ && Clock::now() - lastActivity_ >= gap) return true;
            if (Clock::now() > end) return false;
            changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

private:
    SerialQueue main_;
    GlobbingEngine globs_;
    std::shared_ptr<const std::vector<CompileResult>> issues_ = std::make_shared<const std::vector<CompileResult>>();
    std::mutex mutex_;
    std::condition_variable changed_;
    PassTiming current_;
    std::vector<PassTiming> ended_;
    size_t started_ = 0, reported_ = 0;
    Clock::time_point lastActivity_ = Clock::now();
};

// Refreshes go nowhere: no browser is open.
struct NoBrowsers final : RefreshTargets, RefreshSenderHost {
    void forEachSocket(const std::function<void(http::WebSocket&)>&) const override {}
    void setGuid(std::string) override {}
    void setPollUrl(std::string) override {}
    std::optional<long long> nodePort() const override { return std::nullopt; }
    void setTemplateDefaultLayout(std::string) override {}
};

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))];
}

void printPhases(const std::vector<PassTiming>& passes) {
    std::vector<std::string> order;  // first seen first
    std::map<std::string, std::vector<double>> times;
    std::vector<double> totals;
    double sum = 0;
    for (const auto& pass : passes) {
        totals.push_back(pass.totalMs());
        sum += pass.totalMs();
        for (const auto& [name, ms] : pass.phases()) {
            if (!times.contains(name)) order.push_back(name);
            times[name].push_back(ms);
        }
    }
    std::printf("  %-40s %7s %9s %9s %8s\n", "phase", "passes", "median", "p95", "share");
    for (const auto& name : order) {
        const auto& t = times[name];
        double phaseSum = 0;
        for (double ms : t) phaseSum += ms;
        std::printf("  %-40s %3zu/%-3zu %9.3f %9.3f %7.2f%%\n", (name + (kAskedFor.contains(name) ? " *" : "")).c_str(),
                    t.size(), passes.size(), quantile(t, 0.5), quantile(t, 0.95), sum > 0 ? 100 * phaseSum / sum : 0.0);
    }
    for (const auto& name : kAskedFor)
        if (!times.contains(name))
            std::printf("  %-40s %3d/%-3zu   (its condition did not hold)\n", (name + " *").c_str(), 0, passes.size());
    std::printf("  %-40s %7zu %9.3f %9.3f\n", "the pass (first phase to report)", passes.size(), quantile(totals, 0.5),
                quantile(totals, 0.95));
}

}  // namespace

int main() {
    const int saves = setting("BENCH_SCSS_SAVES", 40);
    const std::chrono::milliseconds gap(setting("BENCH_GAP_MS", 500));
    char pattern[] = "/tmp/pass-phases-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = fs::path(pattern) / "Bench";
    makeProject(root);

    Config config;
    SettingsLoadContext context;
    context.root = root.string() + "/";
    context.hostname = [] { return std::string("127.0.0.1"); };
    auto loaded = readSettings(*json::parseFile(root / "vantrel.json").value, context);
    if (!loaded.settings) {
        std::fprintf(stderr, "settings: %s\n", loaded.failure.text.c_str());
        return 1;
    }
    config.update([&](ConfigValues& v) { loaded.settings->applyTo(v); });

    BenchHost host;
    NoBrowsers browsers;
    RefreshSender sender(config, browsers, browsers);
    std::unique_ptr<CompileEngines> engines = makeProgramCompileEngines();
    {
        ProjectWatcher watcher(ProjectWatcher::Parts{.config = config,
                                                     .host = host,
                                                     .streams = fsevents::makeInotifyEventStream,
                                                     .timers = nullptr,
                                                     .refresh = &sender,
                                                     .githubPages = nullptr,
                                                     .engines = engines.get()});
        std::printf("cores: %ld\n", ::sysconf(_SC_NPROCESSORS_ONLN));
        watcher.setupEventListener(config);
        if (!host.waitQuiet(1, gap)) {
            std::fprintf(stderr, "the start-up pass did not end\n");
            return 1;
        }
        const auto startup = host.reportedFrom(0);
        std::printf("start-up pass, 200 templates + 300 models (phases marked * are the ones asked for):\n");
        printPhases({startup.front()});

        std::vector<PassTiming> ofSaves, others;
        const std::string styles = (root / "styles").string();
        for (int i = 0; i < saves; ++i) {
            const size_t from = host.reported();
            write(root / "styles/main.scss",
                  "@import \"palette\";\nh1 { color: $brand; margin: " + std::to_string(i) + "px; }\n");
            if (!host.waitQuiet(from + 1, gap)) {
                std::fprintf(stderr, "save %d: no pass\n", i);
                return 1;
            }
            for (auto& pass : host.reportedFrom(from))
                (pass.directory == styles ? ofSaves : others).push_back(std::move(pass));
        }
        std::printf(".scss save: the pass of styles/ for each of %d saves (%zu passes):\n", saves, ofSaves.size());
        if (!ofSaves.empty()) printPhases(ofSaves);
        // The passes the compiles' output caused, by folder.
        std::map<std::string, std::vector<PassTiming>> otherFolders;
        for (auto& pass : others) {
            const std::string folder = pass.directory.substr(std::min(pass.directory.size(), root.string().size()));
            otherFolders[folder.empty() ? "/" : folder].push_back(std::move(pass));
        }
        for (const auto& [folder, passes] : otherFolders) {
            std::printf("other passes during the saves: %zu for \"%s\":\n", passes.size(), folder.c_str());
            printPhases(passes);
        }
        watcher.shutdown();
    }
    sender.shutdown();
    fs::remove_all(pattern);
    return 0;
}
