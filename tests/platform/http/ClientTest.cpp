// The client's own queue: requests run one at a time in the order asked, on one thread of the
// client's; destroying the client cancels the one in flight and answers the queued ones with
// "cancelled" on that same thread. The peer is a listening socket on 127.0.0.1 that accepts and
// never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Client.h"
#include "platform/http/ClientSetup.h"
#include "platform/TestEnv.h"

using namespace vantrel;

namespace {

// A listening socket on a free port of 127.0.0.1.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// A TCP listener that never answers; `accepted()` waits for a connection.
class SilentPeer {
public:
    SilentPeer() : fd_(listenOnLoopback(port_)) {}
    ~SilentPeer() {
        for (int c : connections_) ::close(c);
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void accepted() { connections_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    int port_ = 0;  // before fd_: the listener sets it
    int fd_ = -1;
    std::vector<int> connections_;
};

}  // namespace

TEST(HttpClient, DestroyingCancelsTheRequestInFlightAndAnswersTheQueuedOnesOnItsThread) {
    SilentPeer peer;
    std::mutex mutex;
    std::vector<std::string> answers;  // path: error, in the order answered
    std::set<std::thread::id> threads;
    auto record = [&](std::string path) {
        return [&, path](http::ClientResponse r) {
            std::lock_guard lock(mutex);
            answers.push_back(path + ": " + (r.ok ? "answered" : r.error));
            threads.insert(std::this_thread::get_id());
        };
    };
    {
        http::Client client;
        EXPECT_FALSE(client.isBusy());
        http::ClientRequest first(peer.url("/first"));
        first.totalTimeout = std::chrono::minutes(5);  // only the cancel ends it
        client.getAsync(first, record("/first"));
        peer.accepted();  // the first request is in flight; the others wait behind it
        client.getAsync({peer.url("/second")}, record("/second"));
        client.getAsync({peer.url("/third")}, record("/third"));
        EXPECT_TRUE(client.isBusy());
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"/first: cancelled", "/second: cancelled", "/third: cancelled"}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// `send` gives each request a worker of its own, named after the label: two requests are in
// flight at once. Destroying the client cancels both and calls neither handler.
TEST(HttpClient, SendRunsRequestsConcurrentlyOnNamedWorkersAndQuitDropsTheirHandlers) {
    SilentPeer peer;
    std::mutex mutex;
    std::vector<std::string> called;
    {
        http::Client client;
        for (const char* path : {"/a", "/b"}) {
            http::ClientRequest request(peer.url(path));
            request.totalTimeout = std::chrono::minutes(5);  // only the cancel ends them
            client.send(request, "io.vantrel.api.a-long-label", [&, path](http::ClientResponse) {
                std::lock_guard lock(mutex);
                called.push_back(path);
            });
        }
        peer.accepted();
        peer.accepted();  // both connected while neither was answered
        EXPECT_EQ(client.sendersRunning(), 2u);
    }
    EXPECT_TRUE(called.empty());
}

TEST(HttpClient, SendAnswersOnItsWorkerAndNamesTheThreadAfterTheLabel) {
    std::promise<std::pair<std::string, std::thread::id>> answered;
    http::Client client;
    client.send(
        [](std::string& whyNot) -> std::optional<http::ClientRequest> {
            whyNot = "not made";
            return std::nullopt;
        },
        "io.vantrel.api.a-long-label", [&](http::ClientResponse r) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            answered.set_value({r.error + " / " + name, std::this_thread::get_id()});
        });
    auto [text, thread] = answered.get_future().get();
    EXPECT_EQ(text, "not made / io.vantrel.api.");
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(HttpClient, SecretsGoOnlyOverTlsOrToThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.test/v2", true},  {"http://127.0.0.1:8080/v2", true}, {"http://127.9.9.9/v2", true},
        {"http://localhost:1/v2", true},        {"http://[::1]:1/v2", true},        {"http://example.test/v2", false},
        {"http://128.0.0.1/v2", false},         {"ftp://127.0.0.1/x", false},       {"not a url", false},
        {"http://127.0.0.1.example.test/", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(http::Client::isPrivateTransport(url), allowed) << url;
    EXPECT_EQ(http::Client::hostOf("http://[::1]:8/x"), "::1");
    EXPECT_EQ(http::Client::hostOf("https://api.example.test/v2"), "api.example.test");
}

namespace {

// Answers one connection with a 200 whose body is `size` bytes of "x", then closes it. The
// Content-Length it announces is `announced` (the size when not given; none when zero, the body
// then ending with the connection).
class AnsweringPeer {
public:
    explicit AnsweringPeer(std::size_t size, std::optional<std::size_t> announced = std::nullopt)
        : size_(size), announced_(announced.value_or(size)), fd_(listenOnLoopback(port_)) {
        thread_ = std::thread([this] {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            char buffer[4096];
            (void)::read(c, buffer, sizeof buffer);  // the request: small, one read
            const std::string length =
                announced_ ? "Content-Length: " + std::to_string(announced_) + "\r\n" : std::string();
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + length +
                                      "Connection: close\r\n\r\n" + std::string(size_, 'x');
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(c);
        });
    }
    ~AnsweringPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/picture.png"; }

private:
    std::size_t size_;
    std::size_t announced_;
    int port_ = 0;  // before fd_: the listener sets it
    int fd_ = -1;
    std::thread thread_;
};

}  // namespace

// A body over the request's limit ends the transfer as a failure, in memory and saved alike (no
// file is left), whether its length is announced (refused before it is read) or found as it
// comes; a body at the limit arrives whole. A body kept in memory is held to the client's
// ceiling as well, whatever the request's own limit.
TEST(HttpClient, ABodyOverTheLimitFailsAndLeavesNoFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("client-limit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    constexpr std::size_t ceiling = http::kMostBytesInMemory;
    struct Case {
        std::size_t body;
        std::optional<std::size_t> announced;  // the body's size when not given; 0: not announced
        std::size_t limit;
        bool save;
        bool arrives;
    } cases[] = {
        {300000, {}, 65536, false, false},
        {300000, {}, 65536, true, false},
        {300000, 0, 65536, false, false},
        {300000, 0, 65536, true, false},
        {65536, {}, 65536, false, true},
        {65536, {}, 65536, true, true},
        {65536, 0, 65536, true, true},
        {300000, {}, 0, false, true},
        // Past the ceiling, as announced (the body itself would take seconds on a loaded machine).
        {1000, ceiling + 1, 0, false, false},
        {1000, ceiling + 1, ceiling * 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.body) + " bytes (announced " +
                     (c.announced ? std::to_string(*c.announced) : std::string("as they are")) + "), limit " +
                     std::to_string(c.limit) + (c.save ? ", saved" : ""));
        AnsweringPeer peer(c.body, c.announced);
        http::ClientRequest request(peer.url());
        request.maxBodyBytes = c.limit;
        if (c.save) request.saveTo = folder / "picture.png";
        const http::ClientResponse response = http::Client::get(request);
        EXPECT_EQ(response.ok, c.arrives) << response.error;
        if (c.arrives) {
            EXPECT_EQ(response.status, 200);
            if (c.save) EXPECT_EQ(std::filesystem::file_size(folder / "picture.png"), c.body);
            else EXPECT_EQ(response.body.size(), c.body);
        } else {
            const std::size_t met = c.limit && c.limit < ceiling ? c.limit : ceiling;
            EXPECT_EQ(response.error, "the answer is larger than " + std::to_string(met) + " bytes");
            EXPECT_TRUE(response.body.empty());
            EXPECT_FALSE(std::filesystem::exists(folder / "picture.png"));
        }
        std::filesystem::remove(folder / "picture.png");
    }
    std::filesystem::remove_all(folder);
}

// The limit of a request as a whole: 120 s and a second more for every 16 KiB begun of the bytes
// moved; only the environment's lower base replaces the 120 s, never a higher one or a bad text.
TEST(HttpRequestLimit, GrowsASecondForEvery16KiBMovedAndOnlyTheEnvironmentLowersItsBase) {
    using std::chrono::milliseconds;
    const std::pair<std::uintmax_t, long long> sizes[] = {
        {0, 120000}, {1, 121000}, {16384, 121000}, {16385, 122000}, {10u << 20, 760000}, {1u << 30, 65656000},
    };
    for (const auto& [bytes, limit] : sizes)
        EXPECT_EQ(http::requestLimit::after(milliseconds(120000), bytes), milliseconds(limit)) << bytes;
    EXPECT_EQ(http::requestLimit::exceededText(milliseconds(130000)), "the answer did not end within 130 s");
    EXPECT_EQ(http::requestLimit::exceededText(milliseconds(2500)), "the answer did not end within 2.5 s");
    EXPECT_EQ(http::requestLimit::exceededText(milliseconds(1204)), "the answer did not end within 1.204 s");

    const std::pair<std::optional<std::string>, long long> settings[] = {
        {std::nullopt, 120000}, {"5000", 5000},   {"119999", 119999}, {"120000", 120000}, {"600000", 120000},
        {"0", 120000},          {"-5", 120000},   {"5s", 120000},     {"", 120000},
        {"99999999999999999999999", 120000},
    };
    for (const auto& [value, base] : settings) {
        vantrel::testing::ScopedEnv env("VANTREL_REQUEST_TIME_LIMIT_MS", value);
        EXPECT_EQ(http::requestLimit::base(), milliseconds(base)) << value.value_or("(unset)");
    }
}

namespace {

// Answers one connection with a 200 that announces 100,000 bytes and sends one every 100 ms (the
// stall limit passes it) until the caller goes.
class DrippingPeer {
public:
    DrippingPeer() : fd_(listenOnLoopback(port_)) {
        thread_ = std::thread([this] {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            char buffer[4096];
            (void)::read(c, buffer, sizeof buffer);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nx";
            bool open = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && !stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                open = ::send(c, "x", 1, MSG_NOSIGNAL) == 1;
            }
            ::close(c);
        });
    }
    ~DrippingPeer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/drip"; }

private:
    int port_ = 0;  // before fd_: the listener sets it
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// An answer that drips ends at the limit as a whole, though the request sets no limit of its own
// and its stall limit is passed; the limit met counts the request's body (base 1.5 s here: one
// second for the few bytes that dripped in, one more for a body of 20,000 bytes).
TEST(HttpClient, AnAnswerThatDripsEndsAtTheLimitAsAWholeCountingTheBodySent) {
    vantrel::testing::ScopedEnv env("VANTREL_REQUEST_TIME_LIMIT_MS", "1500");
    const std::pair<std::size_t, const char*> cases[] = {{0, "2.5 s"}, {20000, "3.5 s"}};
    for (const auto& [bodySize, limit] : cases) {
        DrippingPeer peer;
        http::ClientRequest request(peer.url());
        if (bodySize) {
            request.method = "POST";
            request.body.assign(bodySize, 'b');
        }
        request.totalTimeout = std::chrono::milliseconds(0);
        request.stallTimeout = std::chrono::seconds(1);
        const http::ClientResponse response = http::Client::get(request);
        EXPECT_FALSE(response.ok);
        EXPECT_EQ(response.error, std::string("the answer did not end within ") + limit) << bodySize;
        EXPECT_TRUE(response.body.empty());
    }
}
