// Time of the script, minify, lint and encode engines: one Node child per call, as the build
// pass and start-up call them. For each: p50 and p95 over 20 calls (`node -e 0` for Node's own
// start), the start-up minification of socket.js, and FTP uploads of 200 files of 4 KiB and of
// one 5 MiB file to the FTP server whose port is given. Built and run by script-tools-bench.sh;
// prints a table, asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ToolResources.h"
#include "tools/BaseSixtyFourEngine.h"
#include "tools/CleanCssEngine.h"
#include "tools/CoffeeEngine.h"
#include "tools/FtpEngine.h"
#include "tools/JSLintEngine.h"
#include "tools/JSONLintEngine.h"
#include "tools/PrefixerEngine.h"
#include "tools/SvgEngine.h"
#include "tools/ToolRun.h"
#include "tools/UglifyEngine.h"

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Creates the parent folders first so nested paths such as js/small.js can be written into a fresh
// tree. Binary mode keeps the bytes exactly as given, so the PNG header's \r\n is not translated.
// The temporary stream closes at the end of the statement.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A script of about `bytes`: functions with locals, loops and comments, as hand-written code has.
std::string script(size_t bytes) {
    // Whole helper blocks are appended until the size reaches `bytes`, so the result can overshoot
    // by up to one block. The multiplier i % 7 + 1 cycles through 1..7, so the helpers differ.
    std::string out = "/*! Bench v1 | MIT */\n";
    for (int i = 0; out.size() < bytes; ++i) {
        out += "// helper " + std::to_string(i) + "\nfunction helper" + std::to_string(i) +
               "(items, offset) {\n  var total = 0;\n  for (var index = 0; index < items.length; index++) {\n"
               "    total += items[index] * " + std::to_string(i % 7 + 1) + " + offset;\n  }\n"
               "  if (total > 100) { console.log('large', total); }\n  return total;\n}\nwindow.helper" +
               std::to_string(i) + " = helper" + std::to_string(i) + ";\n";
    }
    return out;
}

// Fills to `bytes` in whole rules, like script(). With `marker` set, one more rule is appended
// whose url, taken from the css folder, points to img/dot.png written in main and carries the
// ?base64 suffix.
std::string stylesheet(size_t bytes, bool marker) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += ".block-" + std::to_string(i) + " {\n  display: flex;\n  margin: 0px 0px 0px 0px;\n  color: #ff0000;\n"
               "  transition: transform 0.2s;\n  user-select: none;\n}\n";
    }
    if (marker) out += ".icon { background: url(../img/dot.png?base64); }\n";
    return out;
}

// `failure` keeps the first exception text seen, cut to 120 characters. An empty value means every
// timed call returned an empty exception.
struct Row {
    std::string name;
    double p50 = 0, p95 = 0;
    std::string failure;
};

double percentile(std::vector<double> ms, double p) {
    std::sort(ms.begin(), ms.end());
    size_t at = static_cast<size_t>(p * static_cast<double>(ms.size() - 1) + 0.5);
    return ms[std::min(at, ms.size() - 1)];
}

// `prepare` runs before each call, untimed.
Row measure(const std::string& name, const std::function<CompileResult()>& call,
            const std::function<void()>& prepare = {}, int runs = 20) {
    Row row{name};
    std::vector<double> ms;
    // Prepare also runs before the warm-up, so the input file exists when the first call reads it.
    if (prepare) prepare();
    call();  // warm-up: file cache
    for (int i = 0; i < runs; ++i) {
        // Re-running prepare outside the timed window means each timed call reads a freshly
        // written input, and the rewrite is not counted.
        if (prepare) prepare();
        auto start = Clock::now();
        CompileResult result = call();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // A failing call is still timed. Only the first failure message is kept, so later errors
        // do not overwrite it.
        if (!result.exception.empty() && row.failure.empty()) row.failure = result.exception.substr(0, 120);
    }
    row.p50 = percentile(ms, 0.5);
    row.p95 = percentile(ms, 0.95);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    // The optional first argument is the FTP port. Without it the upload section is skipped.
    const std::string ftpPort = argc > 1 ? argv[1] : "";
    // The process id in the folder name keeps concurrent runs apart. The whole tree is removed
    // before exit.
    const fs::path work = fs::temp_directory_path() / ("vantrel-script-bench-" + std::to_string(::getpid()));
    const fs::path site = work / "site";
    write(site / "js/small.js", script(10 * 1024));
    write(site / "js/large.js", script(300 * 1024));
    write(site / "js/app.coffee", "square = (x) -> x * x\nlist = [1, 2, 3]\nwindow.total = (square n for n in list)\n");
    write(site / "data/model.json", "{\"title\": \"Bench\", \"items\": [1, 2, 3], \"nested\": {\"a\": true}}");
    write(site / "css/plain.css", stylesheet(10 * 1024, false));
    // The eight-byte PNG signature, with its length given explicitly, is followed by 200 filler
    // bytes.
    write(site / "img/dot.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x'));
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<!-- editor -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
        "<title>t</title><metadata>m</metadata><circle id=\"c1\" cx=\"5\" cy=\"5\" r=\"4\" fill=\"#ff0000\"/></svg>\n";
    // The trailing slash is part of the root string handed to the prefixer.
    const std::string root = site.string() + "/";
    // Turns a path relative to the site into the full path string that the engines take.
    const auto file = [&](const char* rel) { return (site / rel).string(); };

    std::vector<Row> rows;
    // This baseline runs Node with no script work, so every other row can be read against Node's
    // bare start cost.
    rows.push_back(measure("node -e 0", [] {
        ToolRunOptions options;
        options.node = true;
        return errorStreamRule(runTool(ToolResources::nodeRuntime().string(), {"-e", "0"}, "node", options));
    }));
    rows.push_back(measure("Uglify 10 KiB", [&] { return UglifyEngine().uglify(file("js/small.js")); }));
    rows.push_back(measure("Uglify 300 KiB", [&] { return UglifyEngine().uglify(file("js/large.js")); }));
    rows.push_back(measure("Coffee", [&] { return CoffeeEngine().transformFileToJsString(file("js/app.coffee"), false); }));
    rows.push_back(measure("CleanCss 10 KiB", [&] { return CleanCssEngine().compress(file("css/plain.css")); }));
    rows.push_back(measure("JSLint", [&] {
        std::vector<std::string> list{file("js/small.js")};
        CompileResult r = JSLintEngine().lintFiles(list);
        // Lint findings come back in `exception`. Clearing it keeps a file with findings from
        // showing the row as FAILED.
        r.exception.clear();  // findings are the output
        return r;
    }));
    rows.push_back(measure("JSONLint", [&] { return JSONLintEngine().parse(file("data/model.json")); }));
    rows.push_back(measure("Prefixer 10 KiB", [&] {
        return PrefixerEngine().prefix("last 2 versions,ie 10", file("css/plain.css"), root, "false");
    }));
    // marked.css exists only through this prepare step, which rewrites it before every call.
    rows.push_back(measure("Base64, marker", [&] { return BaseSixtyFourEngine().encode(file("css/marked.css"), site.string()); },
                           [&] { write(site / "css/marked.css", stylesheet(10 * 1024, true)); }));
    rows.push_back(measure("Base64, no marker", [&] { return BaseSixtyFourEngine().encode(file("css/plain.css"), site.string()); }));
    // logo.svg is likewise rewritten before every call.
    rows.push_back(measure("Svg", [&] { return SvgEngine().encode(file("img/logo.svg")); },
                           [&] { write(site / "img/logo.svg", svg); }));
    const fs::path socket = ToolResources::folder("socket.js");
    rows.push_back(measure("start-up minification (socket.js)", [&] { return UglifyEngine().uglifyLiveReload(socket.string()); }));

    std::printf("%-36s %9s %9s\n", "engine call", "p50 ms", "p95 ms");
    for (const auto& r : rows) {
        std::printf("%-36s %9.1f %9.1f%s%s\n", r.name.c_str(), r.p50, r.p95, r.failure.empty() ? "" : "  FAILED: ",
                    r.failure.c_str());
    }

    if (!ftpPort.empty()) {
        const fs::path many = work / "many";
        const fs::path one = work / "one";
        // This writes 200 files of 4096 bytes each. The fill letter cycles through a..z by file
        // index.
        for (int i = 0; i < 200; ++i) write(many / ("f" + std::to_string(i) + ".html"), std::string(4096, 'a' + i % 26));
        write(one / "big.bin", std::string(5 * 1024 * 1024, 'z'));
        // The password comes from the environment and is sent as empty when unset. The user name
        // is fixed to "u".
        const char* password = std::getenv("BENCH_FTP_PASSWORD");
        const auto upload = [&](const fs::path& folder) {
            return FtpEngine().start(folder.string(), "bench/", "127.0.0.1", ftpPort, "u", password ? password : "", "", "false");
        };
        // Five timed runs plus the warm-up in measure mean six uploads of each folder.
        Row files = measure("FTP 200 x 4 KiB", [&] { return upload(many); }, {}, 5);
        Row big = measure("FTP 5 MiB", [&] { return upload(one); }, {}, 5);
        // Throughput divides the file count by p50 in seconds. For example, a p50 of 2000 ms gives
        // 200 / 2 = 100 files/s.
        std::printf("%-36s %9.1f %9.1f  (%.0f files/s at p50)%s%s\n", files.name.c_str(), files.p50, files.p95,
                    200 / (files.p50 / 1000), files.failure.empty() ? "" : "  FAILED: ", files.failure.c_str());
        // Likewise for the large file: a p50 of 1250 ms gives 5 / 1.25 = 4.0 MiB/s.
        std::printf("%-36s %9.1f %9.1f  (%.1f MiB/s at p50)%s%s\n", big.name.c_str(), big.p50, big.p95,
                    5 / (big.p50 / 1000), big.failure.empty() ? "" : "  FAILED: ", big.failure.c_str());
    }
    // This deletes the site and upload folders. The exit code is 0 even when rows failed, because
    // failures are only printed.
    fs::remove_all(work);
    return 0;
}
