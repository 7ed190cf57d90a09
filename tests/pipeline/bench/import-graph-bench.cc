// Time of the import-dependency table's work in one build pass: updating the table for every
// preprocessor source of a project (reading each and resolving its imports on disk), updating it
// for one saved source, and flattening it. Run on the starter project "Standard" and on a
// generated project: 300 sources and 120 partials in 6 levels, 1,500 imports, every partial
// imported by many (diamonds at every level). Built and run by import-graph-bench.sh; prints a
// table, asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/ProjectWatcher.h"

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// No glob imports in these projects; a glob would be emptied.
struct NoGlobs : GlobExpander {
    std::string run(const std::string&, const std::string&) override { return kGlobbingError; }
};

std::string typeOf(const std::string& file) {
    const std::string ext = asciiLowercased(text::extensionOf(file));
    if (ext == "sass" || ext == "scss" || ext == "less" || ext == "styl") return ext;
    if (containsIgnoringCase(file, ".van.css")) return "css";
    if (containsIgnoringCase(file, ".van.js")) return "js";
    return "";
}

std::vector<std::string> sourcesOf(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& f : Utilities::getAllFiles(root, {"sass", "scss", "less", "styl", "css", "js"}))
        if (!typeOf(f).empty()) out.push_back(f);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Milliseconds per run, the median of `runs`.
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// 300 sources importing 3 partials of level 1 each; 6 levels of 20 partials, each partial of
// levels 1 to 5 importing 6 of the next level: 900 + 600 = 1,500 imports.
void generate(const fs::path& root) {
    constexpr int kSources = 300, kLevels = 6, kPerLevel = 20;
    auto partial = [](int level, int i) { return "l" + std::to_string(level) + "/p" + std::to_string(i); };
    for (int s = 0; s < kSources; ++s) {
        std::string text;
        for (int k = 0; k < 3; ++k) text += "@import \"" + partial(1, (s * 3 + k) % kPerLevel) + "\";\n";
        text += ".s" + std::to_string(s) + " { color: red; }\n";
        write(root / "css" / ("site" + std::to_string(s) + ".scss"), text);
    }
    for (int level = 1; level <= kLevels; ++level) {
        for (int i = 0; i < kPerLevel; ++i) {
            std::string text;
            if (level < kLevels)
                for (int k = 0; k < 6; ++k)
                    text += "@import \"../l" + std::to_string(level + 1) + "/p" + std::to_string((i + k * 3) % kPerLevel) +
                            "\";\n";
            text += "$v" + std::to_string(level) + "-" + std::to_string(i) + ": 1px;\n";
            write(root / "css" / ("l" + std::to_string(level)) / ("_p" + std::to_string(i) + ".scss"), text);
        }
    }
}

void bench(const std::string& name, const std::string& root) {
    const auto sources = sourcesOf(root);
    const ConfigValues settings;
    const ordered_json globbing = ordered_json::object();
    NoGlobs globs;
    const int runs = std::atoi(std::getenv("BENCH_RUNS") ? std::getenv("BENCH_RUNS") : "15");

    ProjectWatcher::DependentTable table;
    auto updateAll = [&] {
        ProjectWatcher::DependentTable fresh;
        for (const auto& f : sources)
            fresh = ProjectWatcher::getAddAndRemoveDependentsIn(std::move(fresh), f, typeOf(f), settings, globbing,
                                                                globs);
        table = std::move(fresh);
    };
    const double full = medianMs(runs, updateAll);
    double one = 0;
    if (!sources.empty()) {
        one = medianMs(runs, [&] {
            table = ProjectWatcher::getAddAndRemoveDependentsIn(std::move(table), sources.front(),
                                                                typeOf(sources.front()), settings, globbing, globs);
        });
    }
    ProjectWatcher::DependentTable flat;
    const auto records = ProjectWatcher::recordsOf(table);
    const double flatten = medianMs(runs, [&] { flat = ProjectWatcher::workOutHierarchy(records); });
    std::printf("%-10s %8zu %8zu %8zu %12.2f %12.3f %12.2f\n", name.c_str(), sources.size(), table.size(), flat.size(),
                full, one, flatten);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: import-graph-bench STANDARD_PROJECT\n");
        return 2;
    }
    const fs::path generated = fs::temp_directory_path() / ("vantrel-import-bench-" + std::to_string(::getpid()));
    generate(generated);
    std::printf("%-10s %8s %8s %8s %12s %12s %12s\n", "project", "sources", "records", "flat", "update ms",
                "one save ms", "flatten ms");
    bench("Standard", argv[1]);
    bench("generated", generated.string() + "/");
    fs::remove_all(generated);
    return 0;
}
