// settings-bench: timings of the settings code (a developer program; no test asserts them).
//   - setupConfig on a settings file of about 2 KB, with an accepting checker double and with
//     the application's Ruby checker;
//   - Utilities::fixTheConfig on a file that needs no change;
//   - snapshot reads per second by 4 reader threads while the main thread reloads.
// Prints one line per measurement: name, runs, p50 and p95 in milliseconds (or reads per second).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/UtilitiesSettings.h"
#include "../app/doubles/SettingsDoubles.h"
#include "app/SettingsFile.h"
#include "core/Utilities.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string twoKilobyteSettings(int round) {
    ordered_json s{{"projectName", "Bench"},
                   {"projectDescription", std::string(100, 'd')},
                   {"type", "vantrel"},
                   {"serverPort", 8000},
                   {"ignoreDir", {"node_modules", "vendor", "ignore"}},
                   {"sass", {{"outputStyle", "compressed"}, {"lineNumbers", false}, {"sourceMap", true}}},
                   {"customTodos", ordered_json::array()},
                   {"routes", ordered_json::array()},
                   {"convertHtml", {{"extension", ".html"}, {"relativePaths", false}}},
                   {"templateDirectory", "templates" + std::to_string(round % 2)}};
    for (int i = 0; i < 12; ++i) {
        s["customTodos"].push_back({{"fileTypes", "js,css,scss"}, {"regex", "TODO\\s*(.*)$"}});
        s["routes"].push_back({{"route", "/blog/:slug" + std::to_string(i)}, {"template", "post"}});
    }
    return json::pretty(s);
}

// Sorts a copy and takes index q*n, capped at the last: 300 runs give p50 at 150 and p95 at 285,
// 30 runs give 15 and 28.
void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf("%-36s runs %4zu  p50 %8.3f ms  p95 %8.3f ms\n", name, ms.size(), at(0.5), at(0.95));
}

// Each round writes new text to disk untimed, then times only setupConfig on the file read back;
// the first non-empty result is printed as an error and ends the loop, so fewer than runs times
// can come back.
std::vector<double> timeLoads(SettingsBench& bench, const fs::path& file, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        std::string text = twoKilobyteSettings(i);
        settings_file::write(file, *json::parse(text).value);
        auto start = Clock::now();
        std::string result = bench.app().setupConfig(settings_file::read(file), file, false);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!result.empty()) {
            std::printf("load failed: %s\n", result.c_str());
            break;
        }
    }
    return ms;
}

}  // namespace

int main() {
    // mkdtemp replaces the Xs in place, so pattern names the created folder for the removal at the
    // end.
    char pattern[] = "/tmp/vantrel-settings-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path folder = fs::path(pattern) / "site";
    fs::create_directories(folder);
    const fs::path file = settings_file::in(folder);
    std::printf("settings file: %zu bytes\n", twoKilobyteSettings(0).size());

    SettingsBench bench;
    // The trailing slash is part of the folder text the bench remembers.
    bench.remember(folder.string() + "/");
    report("setupConfig, checker double", timeLoads(bench, file, 300));

    // Setting realChecker takes effect only after rewire; setting it back to nullptr and rewiring
    // restores the double for the rest of the run.
    bench.realChecker = &rubySettingsChecker();
    bench.rewire();
    report("setupConfig, Ruby checker", timeLoads(bench, file, 30));

    bench.realChecker = nullptr;
    bench.rewire();
    std::vector<double> ms;
    for (int i = 0; i < 300; ++i) {
        auto start = Clock::now();
        // Runs on the file the last timed load wrote, which needs no change.
        Utilities::fixTheConfig(folder);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report("fixTheConfig, unchanged file", ms);

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        // Readers count locally and add once at the end, so the shared atomic is touched once per
        // thread; the stop flag needs no ordering, only to be seen eventually.
        readers.emplace_back([&] {
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                auto v = bench.app().config().snapshot();
                // Adds one per snapshot whose projectName is set, so only those count as reads.
                n += v->projectName.has_value();
            }
            reads += n;
        });
    }
    auto start = Clock::now();
    std::vector<double> loads = timeLoads(bench, file, 200);
    // The rate divides by the span of the 200 loads only, though readers start a little before it
    // and stop after.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& t : readers) t.join();
    report("setupConfig during 4 readers", loads);
    std::printf("%-36s %.0f reads/s over %.2f s\n", "snapshot reads, 4 readers", reads.load() / seconds, seconds);

    fs::remove_all(pattern);
    return 0;
}
