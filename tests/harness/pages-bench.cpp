// Bench of template pages on the page fixture: 10 warm-ups, then 200 keep-alive GETs of
// /blog/hello, one client at a time and then 4 clients at once, over the real HTTP server with a
// connection that hands every request to template pages. Prints the median and p95 of the whole
// request and splits the time into the Ruby child (engine call), the page model, the page
// assembly, the temporary files and the HTTP rest.
//   pages-bench [fixture folder]   (default: the source tree's tests/fixtures/pages)
//   pages-bench --compare [rounds] [fixture folder]
// --compare measures the two roads of a render side by side instead, interleaved in `rounds`
// rounds (3 unless given): a Ruby started per render, and a process forked from the warm Ruby;
// each round takes 1 client (40 GETs) and 32 clients (160 GETs) per road, and the end prints
// the median over the rounds of p50 at 1 client and pages/s at 32 clients, with the ratios.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <unistd.h>

#include "preview/PageUtilities.h"
#include "core/Utilities.h"
#include "core/Json.h"
#include "platform/http/Server.h"
#include "preview/ModelResponse.h"
#include "preview/RubyPageEngines.h"
#include "preview/TemplatePages.h"
#include "service/ModelSourceFetch.h"
#include "tools/WarmRuby.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock span to fractional milliseconds, so 1500 µs gives 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Engine wrapper that times each Liquid compile, the Ruby child's share of a request; it passes
// every argument through unchanged and returns the base result.
struct Timed : RubyPageEngines {
    std::mutex mutex;
    std::vector<double> calls;
    // The clock stops after the base call returns, so a failed compile is timed too; the lock
    // guards calls because the 4-client pass can have several renders in flight together.
    CompileResult compileLiquid(const std::string& page, const std::string& model, const std::string& templatePath,
                                const std::string& root, const std::string& layout, bool debug,
                                const std::string& ignores) override {
        auto start = Clock::now();
        auto result = RubyPageEngines::compileLiquid(page, model, templatePath, root, layout, debug, ignores);
        std::lock_guard lock(mutex);
        calls.push_back(ms(Clock::now() - start));
        return result;
    }
};

// Minimal preview host for TemplatePages: config comes from settings, resources resolve under the
// source tree's resources folder, and the editor and poll-URL callbacks do nothing.
struct Host : PreviewHost {
    std::filesystem::path resources = VANTREL_SOURCE_DIR "/resources";
    Config settings;
    Config::Snapshot config() const override { return settings.snapshot(); }
    std::string socket() const override { return "0"; }
    void setPollUrl(std::string) override {}
    std::filesystem::path resource(std::string_view name) const override { return resources / std::string(name); }
    void openInEditor(const std::filesystem::path&) override {}
};

// Server connection that sends every request, whatever its path, to template pages; the vectors
// and mutex are references into main, so all connections add to one record.
struct Connection : http::Connection {
    TemplatePages& pages;
    const PageSettings& settings;
    std::vector<double>& handlerTimes;
    std::mutex& mutex;
    Connection(TemplatePages& p, const PageSettings& s, std::vector<double>& t, std::mutex& m)
        : pages(p), settings(s), handlerTimes(t), mutex(m) {}
    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override {
        auto start = Clock::now();
        // Only path and query come from the request; the other router fields are fixed values for
        // the bench.
        RouterRequest r{request, nullptr, std::string(request.path()), std::string(request.query()), "",
                        false, false, "bench", false, {}};
        // The measured span ends once the page result has become a reply, before any socket write,
        // which is why main counts the difference as HTTP rest.
        auto reply = pages.templatePage(r, settings).toReply();
        std::lock_guard lock(mutex);
        handlerTimes.push_back(ms(Clock::now() - start));
        return reply;
    }
};

// curl write callback that drops the body; returning the full size*count tells curl every byte was
// taken, and anything less would end the transfer with an error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Sends total GETs spread over clients threads and returns each request's time in completion
// order; thread c takes requests c, c+clients, c+2*clients..., so 200 over 4 clients gives 50 each
// and 160 over 32 gives 5.
std::vector<double> run(int port, int clients, int total) {
    std::vector<double> times;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // One easy handle per thread, reused for all its requests, so curl keeps its
            // connection alive between them.
            CURL* h = curl_easy_init();
            std::string url = "http://127.0.0.1:" + std::to_string(port) + "/blog/hello";
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
            // Keeps curl from using signals, which libcurl needs when several threads use it.
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            for (int i = c; i < total; i += clients) {
                auto start = Clock::now();
                // The result code is not checked, so a failed request still adds a time.
                curl_easy_perform(h);
                std::lock_guard lock(mutex);
                times.push_back(ms(Clock::now() - start));
            }
            curl_easy_cleanup(h);
        });
    }
    for (auto& t : threads) t.join();
    return times;
}

// Nearest-rank percentile of a copy at index p*(n-1) rounded: 200 values at 0.95 give 189.05+0.5,
// index 189, and at 0.5 index 100; an empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
    bool compare = false;
    int rounds = 3;
    int next = 1;
    // Only the first argument can be --compare; right after it an argument starting with a digit
    // is read as the round count, so "--compare 5 dir" gives 5 rounds, while "--compare dir" keeps
    // 3.
    if (argc > next && std::string(argv[next]) == "--compare") {
        compare = true;
        ++next;
        if (argc > next && std::isdigit(static_cast<unsigned char>(argv[next][0]))) rounds = std::atoi(argv[next++]);
    }
    std::filesystem::path fixture = argc > next ? argv[next] : VANTREL_SOURCE_DIR "/tests/fixtures/pages";
    auto file = json::parseFile(fixture / "vantrel.json");
    if (!file) {
        std::fprintf(stderr, "no vantrel.json in %s\n", fixture.c_str());
        return 1;
    }
    // Page settings are built from the fixture's vantrel.json by hand: a missing projectName
    // becomes empty and routes are copied as they are.
    PageSettings settings;
    settings.root = fixture;
    settings.type = "vantrel";
    settings.projectName = file.value->value("projectName", "");
    settings.templateDefaultLayout = "";
    settings.routes = (*file.value)["routes"];

    Host host;
    Timed engines;
    HttpModelSource source;
    TemplatePages pages(host, engines, source);
    std::vector<double> handlerTimes;
    std::mutex handlerMutex;
    http::Server server;
    server.setConnectionFactory(
        [&] { return std::make_unique<Connection>(pages, settings, handlerTimes, handlerMutex); });
    // Port 0 lets the system pick a free port on loopback, and listeningPort reads it back for the
    // client URL 127.0.0.1.
    server.setInterfaces(http::Interfaces::Loopback);
    server.setPort(0);
    if (!server.start()) return 1;
    const int port = server.listeningPort();

    // Ten warm-up GETs whose times are dropped.
    run(port, 1, 10);
    if (compare) {
        // Road 0: a Ruby per render; road 1: the warm Ruby (started by the warm-ups above).
        WarmRuby::shared().waitForStarts();
        // Index 0 holds the per-render road and index 1 the warm road; each gets one value per
        // round.
        std::vector<double> p50[2], rate[2];
        for (int round = 0; round < rounds; ++round) {
            for (int road = 0; road < 2; ++road) {
                // Each road is switched in and given 3 unmeasured GETs before its measured ones;
                // running both roads in every round spreads any drift of the machine over both.
                WarmRuby::shared().setEnabled(road == 1);
                run(port, 1, 3);
                p50[road].push_back(percentile(run(port, 1, 40), 0.5));
                auto start = Clock::now();
                run(port, 32, 160);
                // Throughput is 160 pages over the wall time of the 32-client pass, so 160 pages
                // in 2 s gives 80 pages/s.
                rate[road].push_back(160 / std::chrono::duration<double>(Clock::now() - start).count());
                std::printf("round %d, %s: 1 client p50 %.2f ms; 32 clients %.1f pages/s\n", round + 1,
                            road ? "warm Ruby" : "Ruby per render", p50[road].back(), rate[road].back());
                std::fflush(stdout);
            }
        }
        // Median over rounds: with 3 rounds it is index 1 of the sorted values; the latency ratio
        // is cold over warm, so 120 ms against 30 ms prints 4.0x, and the rate ratio is warm over
        // cold.
        const double cold50 = percentile(p50[0], 0.5), warm50 = percentile(p50[1], 0.5);
        const double coldRate = percentile(rate[0], 0.5), warmRate = percentile(rate[1], 0.5);
        std::printf("| road | Ruby per render | warm Ruby | ratio |\n|---|---|---|---|\n");
        std::printf("| 1 client, p50 | %.2f ms | %.2f ms | %.1fx faster |\n", cold50, warm50, cold50 / warm50);
        std::printf("| 32 clients | %.1f pages/s | %.1f pages/s | %.1fx |\n", coldRate, warmRate, warmRate / coldRate);
        server.stop();
        return 0;
    }
    // Both record vectors are emptied before each pass so the means cover only that pass.
    for (int clients : {1, 4}) {
        handlerTimes.clear();
        engines.calls.clear();
        auto times = run(port, clients, 200);
        // HTTP rest is the mean request minus the mean handler time, e.g. 12.4 ms less 11.9 ms
        // gives 0.500 ms; the engine mean is part of the handler mean, not added to it.
        std::printf("%d client(s): request median %.2f ms, p95 %.2f ms; Ruby child (engine call) mean %.2f ms, "
                    "handler mean %.2f ms, HTTP rest mean %.3f ms\n",
                    clients, percentile(times, 0.5), percentile(times, 0.95), mean(engines.calls), mean(handlerTimes),
                    mean(times) - mean(handlerTimes));
    }
    // The server is stopped before the part timings, which call the page code directly with no
    // HTTP.
    server.stop();

    // The parts of our side, each repeated alone.
    const std::string page = Utilities::stringWithContentsOfFile(fixture / "templates/post.liquid");
    ordered_json slug = {{"slug", "hello"}};
    std::vector<double> model, assembly, files;
    for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        // Page model for the post template with slug hello and a query holding an escaped
        // ampersand, fetched through the same model source the server uses.
        auto m = Utilities::getModel(fixture, "post", "a=R%26D&b", "", settings, "", nullptr, &slug, &source);
        auto t1 = Clock::now();
        auto a = Utilities::buildLiquidPage(page, fixture, settings);
        auto t2 = Clock::now();
        // The file timing covers finding the temporary folder, writing the page and the model JSON
        // and removing both; the process id in the names keeps two concurrent runs from sharing
        // files.
        auto dir = std::filesystem::temp_directory_path();
        auto p1 = dir / ("pages-bench-" + std::to_string(::getpid()) + ".liquid");
        auto p2 = dir / ("pages-bench-" + std::to_string(::getpid()) + ".json");
        std::ofstream(p1) << page;
        std::ofstream(p2) << json::dump(m.model);
        std::filesystem::remove(p1);
        std::filesystem::remove(p2);
        auto t3 = Clock::now();
        model.push_back(ms(t1 - t0));
        assembly.push_back(ms(t2 - t1));
        files.push_back(ms(t3 - t2));
    }
    // hardware_concurrency can be 0 when the count is unknown.
    std::printf("page model median %.3f ms, assembly median %.3f ms, temporary files median %.3f ms; %u cores\n",
                percentile(model, 0.5), percentile(assembly, 0.5), percentile(files, 0.5),
                std::thread::hardware_concurrency());
    return 0;
}
