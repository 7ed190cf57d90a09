// Times of the style engines: libsass in-process (a small file, and 2,000 rules over ten partials,
// each with and without a map, beside the bare libsass calls) and every child-process engine on a
// small file beside a bare start of its runtime (`node -e 0`, `ruby -e nil`). 30 runs of each
// after one warm-up; prints p50 and p95 in ms. Built and run by style-engines-bench.sh; asserts
// nothing. A row whose runner is not among the resources is left out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sass/context.h>

#include "platform/ToolResources.h"
#include "tools/CompassBinEngine.h"
#include "tools/GlobbingEngine.h"
#include "tools/LessEngine.h"
#include "tools/LibSassEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/StylusEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 30;

// Creates any missing parent folders first, so nested paths such as "parts/_a.scss" or
// ".compass/config.rb" under the new work folder can be written; the stream is a temporary, closed
// at the end of the statement, so the file is complete before any engine reads it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `before` (untimed) and `step` (timed) kRuns times after one warm-up; prints the row.
void row(const char* name, const std::function<void()>& step, const std::function<void()>& before = {}) {
    // One untimed warm-up of `before` and `step`, so first-time costs such as loading and caches
    // stay out of the samples.
    if (before) before();
    step();
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        // `before` runs outside the timed span, so a preparing step (such as touching a source) is
        // not counted in the row.
        if (before) before();
        const auto start = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Sorting lets percentiles be read by index.
    std::sort(ms.begin(), ms.end());
    // at(p) takes index floor(p * n), capped at n - 1: with 30 samples p50 reads index 15 and p95
    // reads index 28 (0.95 * 30 = 28.5, truncated).
    auto at = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; };
    // The widths match the header printed in main: the name left-aligned in 44 columns, then two
    // 9-wide numbers.
    std::printf("%-44s %9.2f %9.2f\n", name, at(0.50), at(0.95));
    // Flushed after each row so results appear as each row finishes, even when stdout is a pipe.
    std::fflush(stdout);
}

// A failed compile is reported on stderr but does not stop the run; the row is still timed and
// printed.
void check(const CompileResult& result, const char* what) {
    if (!result.succeeded()) std::fprintf(stderr, "%s failed: %s\n", what, result.exception.c_str());
}

// Rows that need a runner script are skipped when this returns false.
bool has(const char* folder, const char* script) { return fs::exists(ToolResources::folder(folder) / script); }

}  // namespace

int main() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/vantrel-style-bench-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);

    // Sass: a small file, and a big one of 2,000 rules that imports ten partials.
    write(work / "small.scss", "$c: red;\n.a { color: $c; .b { margin: 0 auto; } }\n");
    // Each of the ten partials holds 100 rules and `big` adds 1,000 more, giving the 2,000 rules.
    std::string big;
    for (int p = 0; p < 10; ++p) {
        // Partial p defines $v<p> as (p + 1)px and the mixin m<p>; its rules use darken
        // percentages r % 50, so 0 to 49.
        std::string partial = "$v" + std::to_string(p) + ": " + std::to_string(p + 1) + "px;\n@mixin m" +
                              std::to_string(p) + "($x) { padding: $x; margin: $x * 2; }\n";
        for (int r = 0; r < 100; ++r)
            partial += ".p" + std::to_string(p) + "-" + std::to_string(r) + " { width: $v" + std::to_string(p) +
                       " * " + std::to_string(r) + "; &:hover { color: darken(#f00, " + std::to_string(r % 50) +
                       "%); } }\n";
        // Written as "_partN.scss" but imported as "partN": Sass finds the underscore-prefixed
        // partial.
        write(work / ("_part" + std::to_string(p) + ".scss"), partial);
        big += "@import \"part" + std::to_string(p) + "\";\n";
    }
    // Rule r includes mixin m(r % 10), defined in partial r % 10, so every partial's mixin is
    // used; the mix percentage r % 100 stays in 0 to 99.
    for (int r = 0; r < 1000; ++r)
        big += ".r" + std::to_string(r) + " { @include m" + std::to_string(r % 10) + "(" + std::to_string(r % 7) +
               "px); .in { color: mix(#00f, #f00, " + std::to_string(r % 100) + "%); } }\n";
    write(work / "big.scss", big);
    // The css folder is made up front because the engines below write their output into it.
    fs::create_directories(work / "css");

    std::printf("%-44s %9s %9s\n", "runs of 30 (ms)", "p50", "p95");
    for (const char* name : {"small", "big"}) {
        const std::string source = (work / (std::string(name) + ".scss")).string();
        const std::string css = (work / "css" / (std::string(name) + ".css")).string();
        row((std::string("libsass engine, ") + name + ", no map").c_str(),
            [&] { check(LibSassEngine().compile(source, false, ordered_json::object(), css, work), "libsass"); });
        row((std::string("libsass engine, ") + name + ", map").c_str(),
            [&] { check(LibSassEngine().compile(source, false, {{"sourceMap", true}}, css, work), "libsass"); });
        // Only the libsass C calls: the result stays in the context and is freed with it, giving
        // the floor beside the engine rows.
        row((std::string("bare libsass calls, ") + name + ", no map").c_str(), [&] {
            Sass_File_Context* context = sass_make_file_context(source.c_str());
            sass_option_set_precision(sass_file_context_get_options(context), 5);
            sass_compile_file_context(context);
            sass_delete_file_context(context);
        });
    }

    // Node tools.
    const std::string node = ToolResources::nodeRuntime().string();
    // The same small stylesheet in Less and Stylus syntax, so the two engines compile comparable
    // input.
    write(work / "small.less", "@c: red;\n.a { color: @c; .b { margin: 0 auto; } }\n");
    write(work / "small.styl", "c = red\n.a\n  color c\n  .b\n    margin 0 auto\n");
    ToolRunOptions nodeOptions;
    nodeOptions.node = true;
    // Starting node alone: the baseline the lessc and stylus rows are read against.
    row("bare node -e 0", [&] { runTool(node, {"-e", "0"}, "node", nodeOptions); });
    // The stylus row also depends on this lessc check.
    if (has("nodebin", "node_modules/less/bin/lessc")) {
        row("lessc", [&] {
            check(LessEngine().transformFileToCssString((work / "small.less").string(), false,
                                                        (work / "css/small.css").string(), false, work.string()),
                  "lessc");
        });
        row("stylus", [&] { check(StylusEngine().transformFileToCssString((work / "small.styl").string(), false), "stylus"); });
    }

    // Ruby tools.
    const std::string ruby = ToolResources::systemRuby().string();
    ToolRunOptions rubyOptions;
    rubyOptions.systemRuby = true;
    // Starting ruby alone: the baseline for the Ruby rows.
    row("bare ruby -e nil", [&] { runTool(ruby, {"-e", "nil"}, "ruby", rubyOptions); });
    if (has("gems", "sass_runner.rb")) {
        // The call is filled once; every timed run passes the same fields.
        SassBinEngine::Call call;
        call.source = (work / "small.scss").string();
        call.format = "scss";
        call.outputCssPath = (work / "css/small.css").string();
        call.root = work.string();
        row("Ruby Sass runner", [&] { check(SassBinEngine().compile(call), "Ruby Sass"); });
    }
    if (has("gems", "compass-1.0.1/bin/compass")) {
        const fs::path project = work / "compass";
        // The config puts output in "css" and sources in "sass"; two sources let one be stale
        // while the other stays current.
        write(project / ".compass/config.rb", "css_dir = \"css\"\nsass_dir = \"sass\"\n");
        write(project / "sass/site.scss", "@import \"compass/css3\";\n.a { @include border-radius(4px); }\n");
        write(project / "sass/other.scss", ".o { color: red; }\n");
        // Setting site.scss's time to now makes it newer than its css, so the next run finds one
        // stale source.
        const auto touch = [&] { fs::last_write_time(project / "sass/site.scss", fs::file_time_type::clock::now()); };
        // A first full compile, so the rows start from css that is current for both sources.
        check(CompassBinEngine().run(project.string(), "", "", false, ""), "Compass");
        row("Compass substitute, one stale source", [&] { check(CompassBinEngine().run(project.string(), "", "", false, ""), "Compass"); },
            touch);
        // No `before` here: the previous row's last run left every css current, so this row
        // depends on running after it.
        row("Compass substitute, none stale", [&] { check(CompassBinEngine().run(project.string(), "", "", false, ""), "Compass"); });
    }
    if (has("gems", "vantrel_globbing/vantrel-globbing.rb")) {
        write(work / "parts/_a.scss", "");
        write(work / "parts/_b.scss", "");
        row("globbing", [&] {
            // Only kGlobbingError is reported; any other result counts as success.
            if (GlobbingEngine().run(work.string(), "parts/*") == kGlobbingError) std::fprintf(stderr, "globbing failed\n");
        });
    }
    // Removes the work folder with all sources and css written into it.
    fs::remove_all(work);
    return 0;
}
