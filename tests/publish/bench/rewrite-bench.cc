// Times the export's page rewriting alone: every template page of a project (taken as the page
// the crawl would store) through relativePage and relativePageStyles, with one project walk, as
// the export runs them. Usage: rewrite-bench PROJECT [rounds]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "publish/UtilitiesLinks.h"

namespace fs = std::filesystem;
using namespace vantrel;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rewrite-bench PROJECT [rounds]\n");
        return 2;
    }
    // The project path is made absolute and normalized so that the page keys, the walk and
    // values.root below all use the same spelling; values.root gets a trailing slash added at its
    // assignment.
    const std::string root = fs::absolute(argv[1]).lexically_normal().string();
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string stage = "/tmp/stage";
    // Keys are the paths the crawl would store under the stage folder, and the whole map is also
    // passed to relativePage as the set of known pages.
    std::map<std::string, std::string> pages;
    // Only .liquid files under templates are read; recursive_directory_iterator without an
    // error_code throws if the project has no templates folder.
    for (const auto& entry : fs::recursive_directory_iterator(root + "/templates")) {
        if (entry.path().extension() != ".liquid") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string name = fs::relative(entry.path(), root + "/templates").replace_extension().string();
        // templates/index.liquid becomes /tmp/stage/index.html; templates/blog/post.liquid has
        // name "blog/post" and becomes /tmp/stage/blog/post/index.html.
        pages[stage + "/" + (name == "index" ? "index.html" : name + "/index.html")] = text.str();
    }
    ConfigValues values;
    values.root = root + "/";
    values.convertHtml.defaultt = "index";
    values.convertHtml.relativePaths = true;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // The project walk runs inside each timed round, so every round counts a fresh walk, and
        // its result is handed to relativePage by pointer.
        const ProjectFileList files = Utilities::listProjectFiles(root);
        const auto walked = std::chrono::steady_clock::now();
        size_t bytes = 0;
        for (const auto& [path, page] : pages) {
            std::string text = DraventopParser::relativePage(page, path, values, stage, pages, &files);
            // The styles pass rewrites the output of the link pass, in the same order the export
            // runs them.
            text = DraventopParser::relativePageStyles(text, path, values, stage);
            // Summing the output sizes makes each round's result used, and gives the KB figure
            // that is printed.
            bytes += text.size();
        }
        const auto done = std::chrono::steady_clock::now();
        std::printf("round %d: %zu pages (%zu KB), %zu project files: walk %.1f ms, rewriting %.1f ms\n", round + 1,
                    pages.size(), bytes / 1024, files.paths.size(),
                    std::chrono::duration<double, std::milli>(walked - start).count(),
                    std::chrono::duration<double, std::milli>(done - walked).count());
    }
}
