// Service client benchmark against the in-process stand-in on 127.0.0.1: 500 account GETs and
// 500 form POSTs answered with 1 KiB of JSON, one at a time and 16 in flight. Prints, per run,
// the send-to-handler time, a bare blocking request's time at the same concurrency, the difference (the client's
// overhead), the main-thread time per delivery, and the time of one machine identifier.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/WaitingWindow.h"
#include "platform/http/Client.h"
#include "service/VantrelAPI.h"
#include "tests/service/ServiceStandIn.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock duration to milliseconds as a double, so sub-millisecond times keep
// their fraction.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median, p95, max;
};
// Sorts its own copy of the samples and reads the median at index size/2 and the p95 at
// size*95/100, clamped to the last index. For 500 samples that is v[250], v[475] and v[499].
// Callers must pass at least one sample.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// Host whose only work is timing each main-thread delivery; the other hooks do nothing, the
// session token is always "T1" and no waiting window is offered.
class BenchHost final : public VantrelAPIHost {
public:
    std::unique_ptr<http::Client> client = std::make_unique<http::Client>();
    // Filled by the wrapper that postToMain posts, and cleared just before the client's timed run.
    std::vector<double> mainThreadMs;

    // Times each delivery: the client's task on the main thread with the handler it calls.
    void postToMain(std::function<void()> task) override {
        // The timed span covers the client's task together with the handler it calls, so a slow
        // handler counts as delivery time.
        MainQueue::post([this, task = std::move(task)] {
            auto start = Clock::now();
            task();
            mainThreadMs.push_back(ms(Clock::now() - start));
        });
    }
    void showNotification(const std::string&, const std::string&, const std::string&, int) override {}
    void goToCreateView() override {}
    http::Client& httpClient() override { return *client; }
    std::optional<std::string> sessionToken() override { return std::string("T1"); }
    WaitingWindow* waitingWindow() override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
    // The fixtures folder comes from the first argument, else from the source tree.
    const std::string fixtures = argc > 1 ? argv[1] : VANTREL_SOURCE_DIR "/tests/fixtures/service";
    auto loop = MainQueue::installLoop();
    testing::ServiceStandIn standIn(fixtures);
    // Builds a body of exactly 1,024 bytes: the 25-character prefix, 997 filler characters and the
    // 2-character closing `"}`.
    std::string kib = "{\"Status\":200,\"Message\":\"";
    kib += std::string(1024 - kib.size() - 2, 'x') + "\"}";
    // Both endpoints return the same body, so the GET and POST runs differ only in how the request
    // is made.
    standIn.force("/v2/getuserservicebyname", testing::Forced::answer(200, kib));
    standIn.force("/v2/validateemail", testing::Forced::answer(200, kib));
    const ServiceSettings settings{standIn.url("/v2"), standIn.url("/gh"), standIn.url("/proxy/port"),
                                   "io.vantrel.api", "com.github.api"};

    // The bare round trips that the client's work is measured against: blocking requests from
    // as many threads as the client keeps in flight.
    auto bareRun = [&](const char* kind, int threads) {
        // Samples from every thread go into one vector, so pushes take the mutex.
        std::vector<double> all;
        std::mutex guard;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // Each thread sends 500/threads requests: 500 with one thread, and 31 each (496 in
                // all) with 16 threads.
                for (int i = 0; i < 500 / threads; ++i) {
                    http::ClientRequest r(standIn.url(std::string(kind) == "GET" ? "/v2/getuserservicebyname?serviceName=x"
                                                                                  : "/v2/validateemail"));
                    if (std::string(kind) == "POST") {
                        r.method = "POST";
                        r.body = "email=bench%40example.test";
                        r.headers.set("content-type", "application/x-www-form-urlencoded");
                    }
                    auto start = Clock::now();
                    // Only the blocking call is timed; the end time is taken before the lock, so
                    // waiting on the mutex is not counted.
                    http::Client::get(r);
                    std::lock_guard lock(guard);
                    all.push_back(ms(Clock::now() - start));
                }
            });
        for (auto& t : pool) t.join();
        return stats(all);
    };

    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    for (const char* kind : {"GET", "POST"}) {
        for (int inFlight : {1, 16}) {
            // A fresh host per run, so its client and its delivery samples start empty.
            BenchHost host;
            std::vector<double> latency;
            int sent = 0, done = 0;
            const int total = 500;
            // The lambda receives itself as an argument so that a handler can start the next
            // request. Each call counts one send, builds its own OnlineVantrelAPI and captures its
            // start time by value for the handler.
            auto sendOne = [&](auto& self) -> void {
                auto start = Clock::now();
                ++sent;
                OnlineVantrelAPI api(host, settings);
                if (std::string(kind) == "GET")
                    api.userServiceByName("x", [&, start](auto, auto, auto) {
                        latency.push_back(ms(Clock::now() - start));
                        ++done;
                        // The next request goes out from a task of its own, outside the delivery.
                        if (sent < total) MainQueue::post([&] { self(self); });
                    });
                else
                    api.validateEmail({{"email", "bench@example.test"}}, [&, start](auto, auto) {
                        latency.push_back(ms(Clock::now() - start));
                        ++done;
                        if (sent < total) MainQueue::post([&] { self(self); });
                    });
            };
            // The bare baseline runs before the client's run, at the same concurrency.
            const Stats b = bareRun(kind, inFlight);
            host.mainThreadMs.clear();
            auto began = Clock::now();
            // Starts inFlight chains. Each reply posts the next send until 500 have gone out, so
            // at most inFlight requests are outstanding at once.
            for (int i = 0; i < inFlight; ++i) sendOne(sendOne);
            // Runs the main queue until all 500 handlers have run, or until five minutes have
            // passed.
            MainQueue::runUntil([&] { return done >= total; }, std::chrono::minutes(5));
            const double wall = ms(Clock::now() - began);
            Stats l = stats(latency), m = stats(host.mainThreadMs);
            // Overhead is the difference of the medians and of the p95s, not a per-request
            // difference. Throughput is 500 divided by the wall time in seconds.
            std::printf("%-4s x%d, %2d in flight: send-to-handler median %.3f ms, p95 %.3f ms; bare request median "
                        "%.3f ms, p95 %.3f ms; overhead median %.3f ms, p95 %.3f ms; main thread per delivery "
                        "median %.4f ms, p95 %.4f ms; %.0f requests/s\n",
                        kind, total, inFlight, l.median, l.p95, b.median, b.p95, l.median - b.median, l.p95 - b.p95,
                        m.median, m.p95, total / (wall / 1000.0));
            host.client.reset();
        }
    }

    // Times 1,000 calls of UUIDString. An empty identifier is reported once, on the first call.
    std::vector<double> uuid;
    for (int i = 0; i < 1000; ++i) {
        auto start = Clock::now();
        auto id = VantrelAPI::UUIDString();
        uuid.push_back(ms(Clock::now() - start));
        if (id.empty() && i == 0) std::printf("(no machine id on this machine)\n");
    }
    Stats u = stats(uuid);
    std::printf("UUIDString: median %.4f ms, p95 %.4f ms\n", u.median, u.p95);
    return 0;
}
