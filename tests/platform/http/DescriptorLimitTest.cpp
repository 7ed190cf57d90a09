// The server out of descriptors: accepting pauses instead of spinning, with one log line for
// each run of failures, and serving goes on once descriptors are free again. The limit is this
// test process's own (lowered, then put back); the server's log is read from its standard
// error, redirected to a file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <iostream>
#include <thread>

#include "TestServer.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Standard error goes to a file while this lives; its text is read through a descriptor opened
// in advance (no new one can be opened while the limit is low).
class CapturedLog {
public:
    explicit CapturedLog(const std::filesystem::path& file) {
        writer_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        reader_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(writer_, STDERR_FILENO);
    }
    ~CapturedLog() {
        ::dup2(saved_, STDERR_FILENO);
        for (int fd : {saved_, writer_, reader_}) ::close(fd);
    }
    std::string text() const {
        std::string all;
        char buffer[65536];
        for (off_t at = 0;;) {
            ssize_t n = ::pread(reader_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        return all;
    }
    size_t count(const std::string& text) const {
        const std::string all = this->text();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

private:
    int writer_ = -1, reader_ = -1, saved_ = -1;
};

// Lowers the limit on open descriptors so that not one more can be opened; puts it back.
class NoMoreDescriptors {
public:
    NoMoreDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int lowestFree = ::dup(STDIN_FILENO);
        ::close(lowestFree);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~NoMoreDescriptors() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// Sockets made while descriptors are plentiful, connected later.
std::vector<int> unconnectedSockets(int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) fds.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fds;
}

void connectAll(const std::vector<int>& fds, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd : fds) ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Sends a request on a connected socket and reads the reply to its end.
std::string exchange(int fd, const std::string& request) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval guard{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    return reply;
}

bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST_F(ServerFixture, OutOfDescriptorsAcceptingPausesWithOneLogLinePerEpisode) {
    folder.write("root/a.txt", "AAA");
    // One connection served and ended while descriptors are plentiful.
    auto warm = unconnectedSockets(1);
    connectAll(warm, port);
    ASSERT_EQ(statusOf(exchange(warm[0], "GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
    ::close(warm[0]);
    ASSERT_TRUE(eventually([&] { return state.connectionsEnded.load() == 1; }));
    const std::string paused = "http: accepting paused: Too many open files";
    CapturedLog log(folder.path() / "log");
    auto first = unconnectedSockets(8);
    auto second = unconnectedSockets(16);  // more than the first episode's closing sessions could free

    int ended = 1;
    for (auto* episode : {&first, &second}) {
        // The previous episode's sessions have closed their sockets: a descriptor they free later
        // would end this episode early and start another.
        ASSERT_TRUE(eventually([&] { return state.connectionsEnded.load() == ended; }));
        const size_t before = log.count(paused);
        bool pausedOnce = false;
        double cpuPerSecond = 0;
        size_t linesAfterAWhile = 0;
        {
            // The results are judged once descriptors are back.
            NoMoreDescriptors limit;
            connectAll(*episode, port);
            pausedOnce = eventually([&] { return log.count(paused) == before + 1; });
            // A while out of descriptors: the old loop logged hundreds of thousands of lines a
            // second here. The CPU it takes is shown, not judged.
            const double cpuBefore = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(1s);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpuPerSecond = (cpuSeconds() - cpuBefore) / elapsed;
            linesAfterAWhile = log.count(paused);
        }
        ASSERT_TRUE(pausedOnce) << log.text();
        std::cout << "CPU while out of descriptors: " << cpuPerSecond << " CPU-seconds per second\n";
        EXPECT_EQ(linesAfterAWhile, before + 1) << log.text();
        // Descriptors are back: the waiting connections are accepted and served.
        for (int fd : *episode) {
            auto reply = exchange(fd, "GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(statusOf(reply), 200) << reply;
            ::close(fd);
        }
        ended += static_cast<int>(episode->size());
    }
    EXPECT_EQ(log.count(paused), 2u) << log.text();
    EXPECT_EQ(log.count("accepting a connection failed"), 0u) << log.text();
}
