// The GitHub Pages push on a generated export: FILES files of SIZE bytes in all (1,000 files,
// 20 MiB by default) under a project folder, pushed to the HTTPS gateway, then pushed again after
// 10 files changed. Prints the push's own timings (fetch, copy, status walk, commit, transfer) for
// each push, and the second push's local work (all but the transfer).
//
// github-pages-bench PROJECT_FOLDER REPO_URL [FILES] [BYTES]
// SSL_CERT_FILE names the gateway's CA; XDG_CACHE_HOME a scratch folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/Config.h"
#include "platform/MainQueue.h"
#include "publish/GithubPagesPush.h"
#include "publish/GithubPages.h"
#include "publish/ProjectQueue.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

struct Host final : GithubPagesHost {
    std::string last;
    void wakeUpDashboard() override {}
    void generalError(const std::string& text) override { last = "sheet " + text; }
    void updateActivityLog(const std::string& text) override { last = text; }
    void updateStatusBar(StatusReport report) override {
        if (!report.compileErrors.empty()) last = report.compileErrors[0].exception;
    }
};

void writeBytes(const fs::path& path, size_t size, std::mt19937& random) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>('a' + random() % 26);
    std::ofstream(path, std::ios::binary) << bytes;
}

void report(const char* what, const GithubPagesPush& push, const Host& host) {
    const auto t = push.timings();
    std::printf("%s: fetch %.3f s, copy %.3f s, status walk %.3f s, commit %.3f s, transfer %.3f s; local work %.3f s\n",
                what, t.fetch, t.copy, t.status, t.commit, t.transfer, t.fetch + t.copy + t.status + t.commit);
    std::printf("  %s\n", host.last.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: github-pages-bench PROJECT_FOLDER REPO_URL [FILES] [BYTES]\n");
        return 2;
    }
    const fs::path project = argv[1];
    const std::string repoUrl = argv[2];
    const size_t files = argc > 3 ? std::stoul(argv[3]) : 1000;
    const size_t bytes = argc > 4 ? std::stoul(argv[4]) : 20u << 20;
    auto loop = MainQueue::installLoop();
    std::mt19937 random(7);
    const fs::path site = project / "converted-html";
    for (size_t i = 0; i < files; ++i)
        writeBytes(site / ("d" + std::to_string(i % 20)) / ("page" + std::to_string(i) + ".html"), bytes / files, random);

    const std::string guid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    ordered_json settings = {{"username", "u"}, {"name", "N"}, {"email", "n@example.test"},
                             {"decryptedpassword", "pw-4f1d"},
                             {"gitHubPages", {{"repoUrl", repoUrl}, {"branch", "gh-pages"}, {"guid", guid}}}};
    github_pages::ensureStagingRoot();
    github_pages::ensurePrivateFolder(github_pages::stagingRoot() / guid);

    ConfigValues values;
    values.projectName = "Bench";
    values.projectDescription = "Generated";
    ProjectQueue queue;
    auto host = std::make_shared<Host>();
    const std::string root = project.string() + "/";

    auto first = std::make_shared<GithubPagesPush>(host, queue, GithubPagesSite{"github.com", "https://vantrel.example"});
    first->run(root, values, settings);
    MainQueue::drain();
    std::printf("%zu files, %zu bytes, %u cores\n", files, bytes, std::thread::hardware_concurrency());
    report("first push", *first, *host);

    for (size_t i = 0; i < 10; ++i)
        writeBytes(site / ("d" + std::to_string(i % 20)) / ("page" + std::to_string(i) + ".html"), bytes / files, random);
    auto second = std::make_shared<GithubPagesPush>(host, queue, GithubPagesSite{"github.com", "https://vantrel.example"});
    second->run(root, values, settings);
    MainQueue::drain();
    report("second push (10 files changed)", *second, *host);
    queue.shutdown();
    return 0;
}
