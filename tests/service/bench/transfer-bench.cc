// Storage transfer benchmark on 127.0.0.1 (built and run by transfer-bench.sh; not a test):
//   1. a 500-file publish upload (1-64 KiB, a tenth .min.css or .min.js) to the signature-checking
//      S3 front, then the same puts by `curl --aws-sigv4` for comparison;
//   2. a 1,000-entry (10 MiB) boilerplate archive fetched, unpacked and copied into a project;
//   3. a 5,000-key listing;
// and the longest main-thread turn of a relay.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/http/Client.h"
#include "platform/s3/S3.h"
#include "platform/s3/S3StandIn.h"
#include "service/ServiceStandIn.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"
#include "service/ZipMaker.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// CPU time of the whole process in seconds: user plus system, with the microsecond fields added as
// fractions.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds elapsed since start, as a double.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Host that owns the transfer workers, counts relays to the main thread and times the longest one,
// and keeps the message from the most recent error hook.
class BenchHost final : public VantrelAPIHost {
public:
    TransferWorkers workers;
    std::unique_ptr<http::Client> client = std::make_unique<http::Client>();
    // In seconds; the report turns it into milliseconds.
    double longestRelay = 0;
    size_t relays = 0;
    bool finished = false;
    std::string lastError;

    void postToMain(std::function<void()> task) override {
        MainQueue::post([this, task = std::move(task)] {
            auto start = Clock::now();
            task();
            longestRelay = std::max(longestRelay, since(start));
            ++relays;
        });
    }
    void showNotification(const std::string&, const std::string& message, const std::string&, int) override {
        lastError = message;
    }
    void goToCreateView() override {}
    http::Client& httpClient() override { return *client; }
    std::optional<std::string> sessionToken() override { return std::nullopt; }
    WaitingWindow* waitingWindow() override { return nullptr; }
    TransferWorkers& transfers() override { return workers; }
    void updateProgress(float) override {}
    void uploadError(const std::string& e) override { lastError = e; }
    void uploadUserError(const std::string& e) override { lastError = e; }
    void completedUserUpload() override {}
    void saveConfigAndStartup(const Config&) override {}
    // Once "finishedDownload" has arrived, finished stays true whatever notifications follow.
    void postNotification(const std::string& name) override { finished = finished || name == "finishedDownload"; }
    // Runs the main queue until no transfer is running or ten minutes have passed. It then drains
    // the queue, so tasks that workers posted at the end still run and are counted.
    void await() {
        MainQueue::runUntil([&] { return workers.running() == 0; }, std::chrono::minutes(10));
        MainQueue::drain();
    }
};

// Runs sha256sum on the file and reads the first 64 characters of its output, the hex digest. The
// 65th byte keeps the buffer null-terminated. Returns "" if the pipe fails or the output is
// shorter.
std::string sha256Hex(const std::string& file) {
    std::string command = "sha256sum '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[65] = {};
    if (pipe && std::fread(buffer, 1, 64, pipe) == 64) {
        ::pclose(pipe);
        return buffer;
    }
    if (pipe) ::pclose(pipe);
    return "";
}

}  // namespace

int main(int, char**) {
    if (testing::S3StandIn::script().empty()) {
        std::fprintf(stderr, "tests/e2e's npm packages are missing\n");
        return 1;
    }
    MainQueue::installLoop();
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    // The working folder is named after the process id, so separate runs do not share files.
    const fs::path work = fs::temp_directory_path() / ("transfer-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    testing::S3StandIn front;
    BenchHost host;
    auto api = [&] {
        return std::make_unique<OnlineVantrelAPI>(host, ServiceSettings{},
                                                  [&](const s3::S3Credentials& c, const std::string& region) {
                                                      return std::make_unique<s3::S3Client>(c, region, front.endpoint());
                                                  });
    };

    // 1. The publish upload.
    std::mt19937 random(7);
    // With the fixed seed 7, makes 500 files in 20 folders (d0 to d19, by i%20). Files where
    // i%20==0 are .min.css (25), other files where i%10==0 are .min.js (25), and the remaining 450
    // are .html. Each holds 1,024 plus up to 64,511 letters from a to h.
    const fs::path staging = work / "p500";
    size_t bytes = 0;
    for (int i = 0; i < 500; ++i) {
        const char* extension = i % 10 == 0 ? (i % 20 == 0 ? ".min.css" : ".min.js") : ".html";
        const fs::path file = staging / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i) + extension);
        fs::create_directories(file.parent_path());
        std::string text(1024 + random() % (63 * 1024), 'x');
        for (auto& c : text) c = static_cast<char>('a' + random() % 8);
        std::ofstream(file, std::ios::binary) << text;
        bytes += text.size();
    }
    // CPU and wall time are measured across both the upload and the wait for the workers.
    double cpu = cpuSeconds();
    auto start = Clock::now();
    api()->uploadToS3("AKT", "SKT", "TOKT", staging.string(), "p500", "bench/", "svc", "");
    host.await();
    const double uploadSeconds = since(start);
    const double uploadCpu = cpuSeconds() - cpu;
    // CPU per put is the upload's CPU time times 1,000 over 500 puts, in milliseconds.
    std::printf("publish upload: 500 puts, %.1f MiB in %.2f s: %.0f puts/s, %.2f MiB/s; client CPU %.2f ms per put "
                "(gzip included)%s\n",
                bytes / 1048576.0, uploadSeconds, 500 / uploadSeconds, bytes / 1048576.0 / uploadSeconds,
                uploadCpu * 1000 / 500, host.lastError.empty() ? "" : (" ERROR " + host.lastError).c_str());
    std::printf("longest relay turn on the main thread: %.3f ms over %zu relays\n", host.longestRelay * 1000,
                host.relays);

    // The same puts by curl's command line, one process each (raw bytes, no gzip).
    start = Clock::now();
    int curlFailures = 0;
    // Each regular file goes to a key under curl/ named by its relative path. One forked curl runs
    // per file and is waited for before the next, so these puts run one at a time.
    for (auto& entry : fs::recursive_directory_iterator(staging)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = entry.path().string();
        const std::string key = "curl/" + entry.path().lexically_relative(staging).generic_string();
        // The digest comes from a separate sha256sum process, which is inside the timed span.
        const std::string hash = "x-amz-content-sha256: " + sha256Hex(file);
        const std::string url = front.endpoint() + "/svc/" + key;
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-sf", "-o", "/dev/null", "--aws-sigv4", "aws:amz:us-east-1:s3", "--user", "AKT:SKT",
                   "-H", "x-amz-security-token: TOKT", "-H", hash.c_str(), "-H", "x-amz-acl: public-read", "-H",
                   "Expires: 2147483647", "-T", file.c_str(), url.c_str(), nullptr);
            // Reached only if execlp fails. _exit leaves the child without running the parent's
            // exit handlers.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A put counts as failed if curl did not exit normally or exited non-zero; -f makes an
        // HTTP error a non-zero exit.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++curlFailures;
    }
    const double curlSeconds = since(start);
    std::printf("curl --aws-sigv4 (a process per put, sha256sum included): %.2f s, %.0f puts/s, %d failed\n",
                curlSeconds, 500 / curlSeconds, curlFailures);

    // 2. A 1,000-entry archive of 10 MiB, fetched from the stand-in, unpacked and copied.
    testing::ServiceStandIn standIn(fs::path(VANTREL_SOURCE_DIR) / "tests/fixtures/service");
    standIn.setArchives(work / "archives");
    std::vector<testing::ZipEntry> entries;
    // 1,000 entries of 10,240 bytes plus 0, 8 or 16 by i%3, spread over 25 folders under
    // big-master/. The same generator continues here, so the contents follow from seed 7.
    for (int i = 0; i < 1000; ++i) {
        std::string text(10 * 1024 + (i % 3) * 8, 'a');
        for (auto& c : text) c = static_cast<char>('a' + random() % 26);
        entries.push_back({"big-master/d" + std::to_string(i % 25) + "/f" + std::to_string(i) + ".txt", text});
    }
    // The archive is written under the folder that was handed to setArchives.
    testing::writeZip(work / "archives" / "o" / "big.zip", entries);
    fs::create_directories(work / "Project");
    Config config;
    // The root is set with a trailing slash.
    config.setRoot((work / "Project").string() + "/");
    start = Clock::now();
    api()->downloadFromGithub(standIn.url("/o/big/archive/master.zip"), config, "");
    host.await();
    size_t copied = 0;
    // Counts the regular files that landed in the project; each bool adds 0 or 1.
    for (auto& e : fs::recursive_directory_iterator(work / "Project")) copied += e.is_regular_file();
    // The size shown is 1000*10/1024, printed as 9.8 MiB.
    std::printf("archive: 1,000 entries (%.1f MiB) fetched, unpacked and copied in %.3f s (%zu files)%s\n",
                1000 * 10.0 / 1024, since(start), copied, host.lastError.empty() ? "" : " ERROR");

    // 3. A 5,000-key listing (the keys are put first, not timed).
    s3::S3Client client({"AKT", "SKT", "TOKT"}, "", front.endpoint());
    s3::S3Body body;
    body.bytes = "x";
    // 5,000 one-byte objects are put before the clock starts, so only the listing is timed.
    for (int i = 0; i < 5000; ++i) client.putObject("svc", "list/k" + std::to_string(i), body, "text/plain", "", "", "");
    start = Clock::now();
    auto listed = client.listObjects("svc", "list/");
    // A failed listing prints 0 keys.
    std::printf("listing: %zu keys in %.3f s\n", listed ? listed.value->size() : 0, since(start));

    // Workers are stopped and joined before the working folder is removed. Removal errors go into
    // ec and are ignored.
    host.workers.stopAndJoin();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
