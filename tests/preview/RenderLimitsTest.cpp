// The limits on page renders: at most one per processor at once with the rest waiting their
// turn, a waiting render whose client has gone is not run, and a render that runs past its
// time limit is stopped with an error page that says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "PagesServer.h"
#include "tools/EngineTestSupport.h"
#include "platform/ChildProcess.h"
#include "preview/RenderQueue.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for `condition` (checked every few milliseconds); false after 30 s, which only guards
// against a hung test.
bool eventually(const std::function<bool()>& condition) {
    // The deadline is fixed once before the loop, so a condition that never holds ends the wait
    // after 30 s instead of looping forever.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        // The condition is called again on every pass, so the caller's lambda must be cheap and
        // safe to call repeatedly from this thread.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// ---- The queue itself --------------------------------------------------------------------

TEST(RenderQueue, PlacesGoInArrivalOrderAndAGoneClientLeavesTheLine) {
    // Two places, and both are taken just below, so every later enter() has to wait until one of
    // them is released.
    RenderQueue queue(2);
    // An empty gone-function means this client is never treated as gone.
    auto first = queue.enter({});
    auto second = queue.enter({});
    ASSERT_TRUE(first && second);

    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<bool> bGone{false};
    // Each waiter calls enter() on its own thread and records its name, or "name dropped" when
    // enter() gives back no place; the mutex guards `order` because the threads finish at
    // different times.
    auto waiter = [&](std::string name, std::function<bool()> gone) {
        return std::async(std::launch::async, [&, name, gone] {
            auto place = queue.enter(gone);
            std::lock_guard lock(mutex);
            order.push_back(place ? name : name + " dropped");
        });
    };
    auto a = waiter("a", {});
    // Each waiter is started only after the one before it is counted as waiting, which fixes the
    // arrival order a, b, c; without this wait the threads could enter in any order.
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 1; }));
    auto b = waiter("b", [&] { return bGone.load(); });
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 2; }));
    auto c = waiter("c", {});
    ASSERT_TRUE(eventually([&] { return queue.waiting() == 3; }));

    // Once bGone is true the queue sees that b has gone while it waits, so b's enter() returns
    // empty and the waiting count falls from 3 to 2.
    bGone = true;
    b.get();
    EXPECT_EQ(queue.waiting(), 2u);
    // The second place is still taken, so c only gets in when a's place is released at the end of
    // a's lambda.
    first.reset();  // a's turn, then (a done) c's
    a.get();
    c.get();
    // "b dropped" comes first because b left while both a and c were still in line.
    EXPECT_EQ(order, (std::vector<std::string>{"b dropped", "a", "c"}));
}

// Both places are free before this call.
TEST(RenderQueue, AClientGoneBeforeItEntersGetsNoPlaceEvenWhenOneIsFree) {
    RenderQueue queue(2);
    auto taken = queue.enter({});
    ASSERT_TRUE(taken);
    // The gone-function is already true on entry, so the call is refused even though a place is
    // free, and it takes no place.
    EXPECT_FALSE(queue.enter([] { return true; }));
    // Succeeds only because the refused call above left the second place free.
    EXPECT_TRUE(queue.enter({}));
}

// ---- Over the real server with a fake Ruby that records its starts and ends ----------------

// Holds an exclusive lock on a file; the fake Ruby's renders wait for it to be released.
class Hold {
public:
    // O_CREAT makes the file if it is missing, and the constructor throws if the open or the
    // exclusive flock fails, so a constructed Hold always has the lock.
    explicit Hold(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot hold " + file.string());
    }
    ~Hold() { release(); }
    // Closing the descriptor releases the flock; setting fd_ to -1 makes a second release,
    // including the one in the destructor, do nothing.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class QueuedRenders : public ::testing::Test {
protected:
    // Members are built in declaration order: work first, then hold locks work/hold, then env, and
    // server last, so the server exists only once the variables naming the fake Ruby and the held
    // file are in place.
    QueuedRenders()
        : work(testing::makeWorkFolder()), hold(work / "hold"),
          env{{"VANTREL_SYSTEM_RUBY", testing::fakeRuby()},
              {"FAKE_RUBY_EVENTS", (work / "events").string()},
              {"FAKE_RUBY_HOLD", (work / "hold").string()}} {}
    ~QueuedRenders() override { fs::remove_all(work); }

    // The events file is read again on every call, so the counts include every line the fake Ruby
    // has written so far.
    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        std::istringstream in(testing::readFile(work / "events"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        // rfind(prefix, 0) == 0 is a starts-with test, and the bool adds 0 or 1 to n.
        for (const auto& line : events()) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    // The most renders that were running at one time.
    size_t mostAtOnce() const {
        // Replays the events in file order. For example start, start, end, start gives running
        // counts 1, 2, 1, 2 and a peak of 2.
        size_t now = 0, most = 0;
        for (const auto& line : events()) {
            if (line.rfind("start ", 0) == 0) most = std::max(most, ++now);
            if (line.rfind("end ", 0) == 0) --now;
        }
        return most;
    }

    fs::path work;
    Hold hold;
    testing::ScopedEnvironment env;
    testing::PagesServer server{VANTREL_FIXTURES "/pages"};
    const size_t places = RenderQueue::processorCount();
};

TEST_F(QueuedRenders, AtMostOnePerProcessorRunsAndTheRestWaitTheirTurn) {
    // Always more requests than places. On a one-processor machine this is 5 requests for 1 place,
    // so 4 of them must wait.
    const size_t total = 2 * places + 3;
    // Each template has its own marker, so each answer can be matched to the request that asked
    // for it.
    for (size_t i = 0; i < total; ++i) server.write("templates/p" + std::to_string(i) + ".liquid", "[p" + std::to_string(i) + "]");
    std::vector<std::future<testing::PagesServer::Answer>> answers;
    for (size_t i = 0; i < total; ++i)
        answers.push_back(std::async(std::launch::async, [this, i] { return server.get("/p" + std::to_string(i)); }));

    // Every request has arrived: as many renders run as there are places, the others wait.
    ASSERT_TRUE(eventually([&] { return count("start ") == places && server.rendersWaiting() == total - places; }))
        << count("start ") << " started, " << server.rendersWaiting() << " waiting";
    // The held renders can now finish, and the waiting ones then take the free places in turn.
    hold.release();
    for (size_t i = 0; i < total; ++i) {
        auto answer = answers[i].get();
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("[p" + std::to_string(i) + "]"), std::string::npos) << answer.body;
    }
    // Every render ended, and the peak equals `places`, so the limit was never exceeded and every
    // place was used.
    EXPECT_EQ(count("end "), total);
    EXPECT_EQ(mostAtOnce(), places);
}

// A connection to the server that sends one request and is then left open or closed.
class RawClient {
public:
    // Connects to the loopback address and sends the whole request at once. MSG_NOSIGNAL stops a
    // closed peer from raising SIGPIPE, and the constructor throws on a failed connect or a short
    // send.
    RawClient(int port, const std::string& request) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("cannot reach the server");
        }
    }
    ~RawClient() { close(); }
    // Closing the socket is how a test makes a client leave; setting fd_ to -1 stops the
    // destructor from closing it again.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST_F(QueuedRenders, AWaitingRenderWhoseClientHasGoneIsNotRun) {
    // One busy page per place, so the busy renders fill every place and stay there while the lock
    // is held.
    for (size_t i = 0; i < places; ++i) server.write("templates/busy" + std::to_string(i) + ".liquid", "[busy]");
    server.write("templates/gone.liquid", "[gone]");
    server.write("templates/live.liquid", "[live]");
    std::vector<std::future<testing::PagesServer::Answer>> busy;
    for (size_t i = 0; i < places; ++i)
        busy.push_back(std::async(std::launch::async, [this, i] { return server.get("/busy" + std::to_string(i)); }));
    ASSERT_TRUE(eventually([&] { return count("start ") == places; }));

    std::vector<std::unique_ptr<RawClient>> leaving;
    // Three clients ask for /gone and never read the reply, so their renders wait behind the busy
    // ones.
    for (int i = 0; i < 3; ++i)
        leaving.push_back(std::make_unique<RawClient>(server.port(), "GET /gone HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return server.rendersWaiting() == 3; }));
    // All three sockets close while their renders still wait. The count then falling to 0 shows
    // the queue removed them without running them.
    for (auto& client : leaving) client->close();
    ASSERT_TRUE(eventually([&] { return server.rendersWaiting() == 0; }));

    hold.release();
    for (auto& answer : busy) EXPECT_EQ(answer.get().status, 200);
    // A new request still renders, so the dropped clients left no place taken.
    auto live = server.get("/live");
    EXPECT_NE(live.body.find("[live]"), std::string::npos) << live.body;
    // The only starts are the busy renders plus /live; no /gone render ever started.
    EXPECT_EQ(count("start "), places + 1);
    EXPECT_EQ(count("start [gone]"), 0u);
}

// ---- The time limit, with the real Ruby runners -------------------------------------------

TEST(RenderTimeLimit, AnEndlessRenderIsStoppedAndItsPageSaysSo) {
    // The third argument sets a 1 s render limit, which the endless templates below always exceed.
    testing::PagesServer server(VANTREL_FIXTURES "/pages", 15000, 1s);
    const struct Case {
        const char* file;
        const char* text;
        const char* path;
        const char* title;
        const char* message;
    } cases[] = {
        {"templates/forever.liquid", "{% for a in (1..1000000) %}{% for b in (1..1000000) %}{% endfor %}{% endfor %}",
         "/forever", "Liquid Error", "liquid_runner.rb did not finish within 1 second and was stopped"},
        {"templates/endless.haml", "- loop { }\n%p never", "/endless", "Haml Error",
         "vantrel-haml/render.rb did not finish within 1 second and was stopped"},
    };
    // Each case writes a template that cannot finish in time and asks for it. The answer is still
    // 200, and it is an error page that names the runner script and the one-second limit.
    for (const auto& c : cases) {
        server.write(c.file, c.text);
        auto answer = server.get(c.path);
        EXPECT_EQ(answer.status, 200) << c.path;
        EXPECT_NE(answer.body.find(c.title), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find(c.message), std::string::npos) << answer.body;
        // No child process is still running once the answer arrives, so the stopped render's
        // process has already ended.
        EXPECT_EQ(ChildProcess::running(), 0u) << c.path;
    }
}

}  // namespace
}  // namespace vantrel
