// Publish benchmark (built and run by publish-bench.sh; not a test): the delegate as the program
// wires it publishes a project of 2,000 files (10 Haml views rendered by the real Haml runner,
// 300 text files, the rest 1-64 KiB binaries) to the service stand-in and the signature-checking
// S3 front on 127.0.0.1; then, in each round, 100 files change and the project is published again.
// For every publish it prints the preparation's stages (the delegate's "publish: ..." log line),
// the upload's files/s and MiB/s (first progress report to the completion), and the longest
// main-thread stall seen by a 10 ms heartbeat (how late a task posted every 10 ms ran).
// Usage: publish-bench STORAGE_URL [rounds]   (VANTREL_S3_ENDPOINT names the S3 front)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "app/DelegateFixture.h"
#include "platform/AppFolders.h"
#include "service/ServiceStandIn.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The project: texts that the rewriting changes, views, binaries. Returns the files that the
// rounds change, 100 at a time (one in nine a text).
std::vector<fs::path> makeProject(const fs::path& root) {
    std::mt19937 random(7);
    std::vector<fs::path> files;
    write(root / "vantrel.json", R"({"projectName":"Bench","type":"vantrel","serverHostname":"127.0.0.1"})");
    for (int i = 0; i < 10; ++i)
        write(root / "templates" / "views" / ("view" + std::to_string(i) + ".haml"),
              "%html\n  %head\n    %link{rel: 'stylesheet', href: 'css/s1.css'}\n  %body\n    %h1 View " +
                  std::to_string(i) + "\n    %img{src: 'images/i1.png'}\n");
    std::vector<fs::path> texts;
    for (int i = 0; i < 90; ++i) {
        std::string page = "{{ 'css/s" + std::to_string(i % 60) + ".css' | asset_url | stylesheet_tag }}\n";
        for (int k = 0; k < 20; ++k) page += "<p>Paragraph " + std::to_string(k) + "</p><img src='images/i" + std::to_string(k) + ".png'>\n";
        texts.push_back(root / "templates" / ("page" + std::to_string(i) + ".liquid"));
        write(texts.back(), page);
    }
    for (int i = 0; i < 60; ++i) {
        std::string css;
        for (int k = 0; k < 40; ++k) css += ".c" + std::to_string(k) + "{background:url(../images/i" + std::to_string(k) + ".png)}\n";
        texts.push_back(root / "css" / ("s" + std::to_string(i) + ".css"));
        write(texts.back(), css);
    }
    for (int i = 0; i < 60; ++i) {
        std::string js;
        for (int k = 0; k < 40; ++k) js += "var i" + std::to_string(k) + " = 'images/i" + std::to_string(k) + ".png';\n";
        texts.push_back(root / "js" / ("a" + std::to_string(i) + ".js"));
        write(texts.back(), js);
    }
    for (int i = 0; i < 89; ++i) {
        std::string html = "<html><head><link rel='stylesheet' href='css/s1.css'></head><body>\n";
        for (int k = 0; k < 20; ++k) html += "<img src='images/i" + std::to_string(k) + ".png'>\n";
        texts.push_back(root / "pages" / ("p" + std::to_string(i) + ".html"));
        write(texts.back(), html + "</body></html>\n");
    }
    std::vector<fs::path> binaries;
    std::uniform_int_distribution<int> size(1024, 64 * 1024), byte(0, 255);
    for (int i = 0; i < 1690; ++i) {
        std::string bytes(static_cast<size_t>(size(random)), '\0');
        for (auto& b : bytes) b = static_cast<char>(byte(random));
        binaries.push_back(root / "images" / ("i" + std::to_string(i) + ".png"));
        write(binaries.back(), bytes);
    }
    for (size_t i = 0; i < binaries.size(); ++i) files.push_back(i % 9 == 0 && i / 9 < texts.size() ? texts[i / 9] : binaries[i]);
    return files;
}

void age(const fs::path& root) {
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : fs::recursive_directory_iterator(root)) fs::last_write_time(e.path(), hourAgo);
}

// A task posted to the main queue every 10 ms from a thread of its own records how late it ran
// (kept outside the object: a task still queued at the end may run after it).
std::atomic<double> longestLate{0};

class Heartbeat {
public:
    Heartbeat() : thread_([this] {
        while (!stop_) {
            const auto posted = Clock::now();
            MainQueue::post([posted] {
                const double late = seconds(Clock::now() - posted);
                if (late > longestLate.load()) longestLate = late;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }) {}
    ~Heartbeat() {
        stop_ = true;
        thread_.join();
    }
    double takeLongest() { return longestLate.exchange(0); }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string lastLogLine(const fs::path& log, const std::string& prefix) {
    std::ifstream in(log);
    std::string line, found;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) found = line;
    return found;
}

std::uintmax_t folderBytes(const fs::path& folder, size_t& files) {
    std::uintmax_t bytes = 0;
    files = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) {
            bytes += e.file_size();
            ++files;
        }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: publish-bench STORAGE_URL [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // The delegate's log lines go to a file, read back for the preparation's figures.
    char logName[] = "/tmp/publish-bench-log-XXXXXX";
    const int logFd = ::mkstemp(logName);
    const int console = ::dup(STDERR_FILENO);
    ::dup2(logFd, STDERR_FILENO);

    vantrel::testing::ServiceStandIn standIn(VANTREL_SOURCE_DIR "/tests/fixtures/service");
    standIn.setStorage(argv[1]);
    ::setenv("VANTREL_API_BASE_URL", standIn.url("/v2").c_str(), 1);

    test::DelegateDoubles rig;
    rig.wire();
    rig.token.set("T1");
    const fs::path shop = rig.root / "p" / "shop";
    const std::vector<fs::path> changeable = makeProject(shop);
    age(shop);
    rig.defaults.setString("workingDirectory", shop.string() + "/");
    rig.delegate->config().update([&](ConfigValues& v) {
        v.projectName = "Bench";
        v.projectDescription = "Figures";
        v.root = shop.string() + "/";
    });
    std::vector<std::string> statuses;
    Clock::time_point firstProgress, ended;
    auto reports = rig.delegate->observeReports([&](const ordered_json& r) {
        const std::string status = r.value("status", "");
        if (status == "105" && firstProgress == Clock::time_point()) firstProgress = Clock::now();
        if (status == "201" || status == "210" || status == "500") ended = Clock::now();
        statuses.push_back(status);
    });
    Heartbeat heartbeat;

    std::FILE* out = ::fdopen(console, "w");
    std::fprintf(out, "cores: %u\n", std::thread::hardware_concurrency());
    for (int round = 0; round <= rounds; ++round) {
        if (round > 0) {
            age(shop);
            // 100 files changed, another 100 each round.
            for (int i = 0; i < 100; ++i) {
                const fs::path& file = changeable[(static_cast<size_t>(round - 1) * 100 + i) % changeable.size()];
                std::ofstream(file, std::ios::app) << "\n/* " << round << " */\n";
            }
        }
        statuses.clear();
        firstProgress = ended = Clock::time_point();
        heartbeat.takeLongest();
        const auto start = Clock::now();
        rig.delegate->uploadClick();
        rig.sheets.endFront();
        // The many-files sheet of the first publish.
        MainQueue::runUntil([&] { return !rig.sheets.waiting.empty() || ended != Clock::time_point(); }, std::chrono::seconds(30));
        if (!rig.sheets.waiting.empty()) rig.sheets.endFront();
        if (!MainQueue::runUntil([&] { return ended != Clock::time_point(); }, std::chrono::minutes(10))) {
            std::fprintf(out, "round %d: no end\n", round);
            return 1;
        }
        MainQueue::drain();
        const double stall = heartbeat.takeLongest();
        size_t files = 0;
        const std::uintmax_t bytes = folderBytes(*AppFolders::temporary() / "p42", files);
        const double upload = seconds(ended - firstProgress);
        std::fprintf(out, "%s publish: %s in %.3f s\n  %s\n", round == 0 ? "first" : ("round " + std::to_string(round)).c_str(),
                     statuses.empty() ? "?" : statuses.back().c_str(), seconds(ended - start),
                     lastLogLine(logName, "publish: ").c_str());
        if (firstProgress != Clock::time_point())
            std::fprintf(out, "  upload: %zu files, %.2f MiB in %.3f s: %.1f files/s, %.2f MiB/s\n", files,
                         bytes / 1048576.0, upload, (files - 1) / upload, bytes / 1048576.0 / upload);
        std::fprintf(out, "  longest main-thread stall (10 ms heartbeat): %.1f ms\n", stall * 1000);
        std::fflush(out);
    }
    ::unlink(logName);
    return 0;
}
