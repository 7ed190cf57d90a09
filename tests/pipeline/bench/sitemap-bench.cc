// Time of the site map and of one ".van.css" join, apart from the program. The site map is built
// over generated template folders of 50, 500 and 5,000 templates three deep (10 folders of 5
// folders of pages, plus index.liquid), both as the tree alone and as a whole rebuild that finds
// the file unchanged (what every template save and every template of a start-up pass costs). The
// join reads 20 imported stylesheets of 50 KB each, cuts the block to-dos and writes the output.
// Built and run by sitemap-bench.sh; prints a table, asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Json.h"
#include "core/Text.h"
#include "pipeline/Sitemap.h"

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Figures {
    double median, p95;
};

Figures timed(int runs, const std::function<void()>& body) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

// `count` templates three deep below root/templates, plus a layout and an include.
void makeTemplates(const fs::path& root, int count) {
    write(root / "templates/index.liquid", "x");
    write(root / "templates/layouts/base.liquid", "x");
    write(root / "templates/includes/nav.liquid", "x");
    for (int i = 0; i < count; ++i) {
        const int top = i % 10, middle = (i / 10) % 5;
        const fs::path folder = root / "templates" / ("section-" + std::to_string(top)) / ("part_" + std::to_string(middle));
        write(folder / ("page-" + std::to_string(i) + (i % 3 == 0 ? ".html" : ".liquid")), "x");
        if (i < 50 && middle == 0) write(root / "templates" / ("section-" + std::to_string(top) + ".html"), "x");
    }
}

}  // namespace

int main() {
    const fs::path base = fs::temp_directory_path() / ("vantrel-sitemap-bench-" + std::to_string(::getpid()));
    std::printf("%-34s %10s %10s\n", "", "median ms", "p95 ms");
    for (int count : {50, 500, 5000}) {
        const fs::path root = base / std::to_string(count);
        makeTemplates(root, count);
        ConfigValues config;
        config.root = root.string() + "/";
        config.sitemap = true;
        const int runs = count >= 5000 ? 10 : 50;
        auto tree = timed(runs, [&] { (void)Sitemap::tree(config); });
        Sitemap::buildSitemap(config, false);
        auto rebuild = timed(runs, [&] { Sitemap::buildSitemap(config, false); });
        std::printf("site map tree, %5d templates     %10.2f %10.2f\n", count, tree.median, tree.p95);
        std::printf("site map rebuild, %5d templates  %10.2f %10.2f\n", count, rebuild.median, rebuild.p95);
    }

    // The join: 20 imports of 50 KB, a block to-do in each.
    const fs::path css = base / "join/css";
    std::string source;
    for (int i = 0; i < 20; ++i) {
        std::string text = "/* TODO: part " + std::to_string(i) + " */\n";
        while (text.size() < 50 * 1024) text += ".rule-" + std::to_string(text.size()) + " { margin: 0 auto; padding: 1px; }\n";
        write(css / ("_part" + std::to_string(i) + ".css"), text);
        source += "@import \"part" + std::to_string(i) + "\";\n";
    }
    write(css / "all.van.css", source);
    const std::string root = (base / "join").string() + "/";
    auto join = timed(50, [&] {
        std::string message;
        std::string joined = DraventopParser::buildFromImports((css / "all.van.css").string(), "css", message, root);
        for (const auto& todo : DraventopParser::commonToDosWhole(joined)) joined = text::replacingAll(joined, todo, "");
        json::writeFileAtomically(css / "all.css", joined);
    });
    std::printf("join of 20 x 50 KB                 %10.2f %10.2f\n", join.median, join.p95);
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
