/*
 * Checks ProcessSupervisor against a host double whose fake engines write "connect" and "stop"
 * lines into one shared log, with ManualTimers standing in for the keep-alive clock. Each test
 * starts or stops processes, then calls proxyDidTerminate or inspectorDidTerminate in place of a
 * real process end notice. It compares only what was logged since the last check, and counts
 * pending timers to see whether a keep-alive is scheduled. The last test puts a loopback HTTP
 * listener behind the project address, so one timer step shows the request the keep-alive sends.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "tools/ProcessSupervisor.h"

using namespace vantrel;

namespace {

using Log = std::vector<std::string>;

// A process engine double: running from connect until stop or until the test ends it.
template <class Base>
class FakeEngine final : public Base {
public:
    // The log is held by reference, so it must outlive the engine; here both live in FakeHost,
    // which also keeps the latest proxy and inspector.
    FakeEngine(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    void connect() override {
        log_.push_back(name_ + " connect");
        running_ = true;
    }
    void stop() override {
        log_.push_back(name_ + " stop");
        running_ = false;
    }
    bool isNodeRunning() const { return running_; }
    // Clears the running flag without logging a stop, so the supervisor sees an end it never asked
    // for.
    void end() { running_ = false; }

private:
    Log& log_;
    std::string name_;
    bool running_ = false;
};

class FakeHost final : public ProcessSupervisorHost {
public:
    std::shared_ptr<NodeEngine> makeNodeEngine() override {
        // Every call builds a new engine numbered by a running count, so "proxy 2" in the log
        // proves a restart made a fresh engine instead of reusing the old one.
        proxy = std::make_shared<FakeEngine<NodeEngine>>(log, "proxy " + std::to_string(++proxies));
        return proxy;
    }
    std::shared_ptr<NodeTesterEngine> makeNodeTesterEngine() override {
        inspector = std::make_shared<FakeEngine<NodeTesterEngine>>(log, "inspector " + std::to_string(++inspectors));
        return inspector;
    }
    std::shared_ptr<BrowserstackEngine> makeBrowserstackEngine() override {
        // The tunnel engine is not kept, so tests see it only through the log.
        return std::make_shared<FakeEngine<BrowserstackEngine>>(log, "tunnel " + std::to_string(++tunnels));
    }
    // NoKeepAliveWithoutAPartner sets this to an empty string, which leaves no keep-alive timer
    // after a proxy start.
    std::string partnerServer() const override { return partner; }
    std::string projectUrl() const override { return url; }
    void proxyStoppedUnasked() override { log.push_back("proxy stopped unasked"); }

    Log log;
    std::string partner = "localhost:8080";
    // Only TheKeepAliveAsksTheProjectAddress fires the keep-alive, and it first points this at its
    // own listener.
    std::string url = "http://127.0.0.1:1/";
    int proxies = 0, inspectors = 0, tunnels = 0;
    std::shared_ptr<FakeEngine<NodeEngine>> proxy;
    std::shared_ptr<FakeEngine<NodeTesterEngine>> inspector;
};

// Takes what has been logged since the last call.
Log taken(Log& log) { return std::exchange(log, {}); }

class ProcessSupervisorTest : public ::testing::Test {
protected:
    FakeHost host;
    ManualTimers timers;
    // Members are built in declaration order, so host and timers must be declared above the
    // supervisor that is given them.
    ProcessSupervisor supervisor{host, &timers};
};

}  // namespace

TEST_F(ProcessSupervisorTest, AStartedProxyRunsWithAKeepAlive) {
    supervisor.startProxy();
    EXPECT_EQ(taken(host.log), Log{"proxy 1 connect"});
    EXPECT_TRUE(supervisor.isNodeRunning());
    EXPECT_EQ(timers.pending(), 1u) << "the keep-alive runs beside a proxy with a partner";
}

TEST_F(ProcessSupervisorTest, TheProxyRestartsThroughItsEndNoticeWithANewEngine) {
    supervisor.startProxy();
    // Drops "proxy 1 connect" so the next check sees only what the second start does.
    taken(host.log);
    // Asked to start while it runs: it is stopped now and connects again on its end notice.
    supervisor.startProxy();
    EXPECT_EQ(taken(host.log), Log{"proxy 1 stop"});
    // The keep-alive is gone as soon as the running proxy is stopped, before its end notice
    // arrives.
    EXPECT_EQ(timers.pending(), 0u);
    // This end notice is what brings the restart: the host builds engine 2 and a new keep-alive is
    // scheduled.
    supervisor.proxyDidTerminate();
    EXPECT_EQ(taken(host.log), Log{"proxy 2 connect"});
    EXPECT_EQ(timers.pending(), 1u);
}

TEST_F(ProcessSupervisorTest, APlannedProxyStopIsQuietAndHappensOnce) {
    supervisor.startProxy();
    taken(host.log);
    // A planned stop: its end notice is quiet and starts nothing.
    supervisor.stopProxy();
    // The end notice of a planned stop logs neither a warning nor a new connect.
    supervisor.proxyDidTerminate();
    EXPECT_EQ(taken(host.log), Log{"proxy 1 stop"});
    EXPECT_EQ(timers.pending(), 0u);
    supervisor.stopProxy();
    EXPECT_TRUE(host.log.empty()) << "a stopped proxy is not stopped again";
}

TEST_F(ProcessSupervisorTest, AnUnaskedProxyEndReachesTheHostAndRestartsNothing) {
    supervisor.startProxy();
    // The fake ends without a logged stop, so the notice that follows counts as unasked.
    host.proxy->end();
    supervisor.proxyDidTerminate();
    EXPECT_EQ(taken(host.log), (Log{"proxy 1 connect", "proxy stopped unasked"}));
    EXPECT_FALSE(supervisor.isNodeRunning());
}

TEST_F(ProcessSupervisorTest, NoKeepAliveWithoutAPartner) {
    host.partner = "";
    supervisor.startProxy();
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ProcessSupervisorTest, NoKeepAliveWithoutTimers) {
    // This supervisor gets no timers at all, yet the proxy still runs and an explicit
    // startKeepAlive does not fail.
    ProcessSupervisor untimed(host, nullptr);
    untimed.startProxy();
    untimed.startKeepAlive();
    EXPECT_TRUE(untimed.isNodeRunning());
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ProcessSupervisorTest, TheInspectorRestartsThroughItsEndNotice) {
    supervisor.startInspector();
    supervisor.startInspector();  // running: stopped, to start again on its end notice
    supervisor.inspectorDidTerminate();
    EXPECT_EQ(taken(host.log), (Log{"inspector 1 connect", "inspector 1 stop", "inspector 2 connect"}));
}

TEST_F(ProcessSupervisorTest, APlannedInspectorStopStartsNothing) {
    supervisor.startInspector();
    taken(host.log);
    supervisor.stopInspector();
    supervisor.inspectorDidTerminate();
    EXPECT_EQ(taken(host.log), Log{"inspector 1 stop"});
    EXPECT_EQ(host.inspectors, 1);
}

TEST_F(ProcessSupervisorTest, AnInspectorRestartOvertakenByAStopDoesNotHappen) {
    supervisor.startInspector();
    supervisor.startInspector();
    supervisor.stopInspector();
    supervisor.inspectorDidTerminate();
    // The second start already stopped inspector 1; stopInspector stops the same engine again, and
    // the end notice then connects nothing.
    EXPECT_EQ(taken(host.log), (Log{"inspector 1 connect", "inspector 1 stop", "inspector 1 stop"}));
    EXPECT_FALSE(supervisor.shouldRestartNodeTester());
}

TEST_F(ProcessSupervisorTest, TheTunnelIsMadeOnceUntilDropped) {
    supervisor.startBrowserstack();
    supervisor.startBrowserstack();
    supervisor.dropBrowserstack();
    supervisor.dropBrowserstack();
    supervisor.startBrowserstack();
    // A second start connects the same tunnel again, a second drop logs nothing, and a start after
    // a drop builds tunnel 2.
    EXPECT_EQ(taken(host.log), (Log{"tunnel 1 connect", "tunnel 1 connect", "tunnel 1 stop", "tunnel 2 connect"}));
}

TEST_F(ProcessSupervisorTest, QuitBeforeAnythingStartedStopsNothing) {
    supervisor.stopEngines();
    EXPECT_TRUE(host.log.empty()) << "nothing to stop before anything started";
}

// Every kind of process running, the inspector with a restart pending.
class SupervisorAtQuit : public ProcessSupervisorTest {
protected:
    // Leaves the inspector with a restart waiting, so quitting must cancel that restart as well as
    // stop each engine, and clears the log just before quitting.
    void SetUp() override {
        supervisor.startProxy();
        supervisor.startInspector();
        supervisor.startInspector();  // a restart is pending
        supervisor.startBrowserstack();
        taken(host.log);
        supervisor.stopEngines();
    }
};

TEST_F(SupervisorAtQuit, QuitStopsEveryProcess) {
    // Quit stops the proxy, then the inspector, then the tunnel, and takes the keep-alive timer
    // with it.
    EXPECT_EQ(taken(host.log), (Log{"proxy 1 stop", "inspector 1 stop", "tunnel 1 stop"}));
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(SupervisorAtQuit, EndsAfterQuitAreQuiet) {
    taken(host.log);
    host.proxy->end();
    supervisor.proxyDidTerminate();
    supervisor.inspectorDidTerminate();
    EXPECT_TRUE(host.log.empty()) << "planned ends: no warning, no restart";
}

namespace {

// A listener on 127.0.0.1 that takes one request and hands its first line to the test.
class OneRequestListener {
public:
    // The address keeps port 0 from its zero fill, so bind picks a free port and getsockname reads
    // it back; the server thread starts only after the port is known.
    OneRequestListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no listener");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Join comes before close, so serve never touches a closed descriptor.
    ~OneRequestListener() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes an accept that is still waiting
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::future<std::string> firstLine() { return line_.get_future(); }

private:
    // Takes one connection, reads until the blank line that ends the headers or the peer closes,
    // hands on the first line, and answers 204 with Connection: close.
    void serve() {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, such as after shutdown in the destructor, returns without setting the
        // promise.
        if (client < 0) return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // Cuts at the first CRLF, e.g. "GET /still-there HTTP/1.1"; with no CRLF, find gives npos
        // and the whole text is passed.
        line_.set_value(request.substr(0, request.find("\r\n")));
        const std::string reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        (void)!::write(client, reply.data(), reply.size());
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::promise<std::string> line_;
    std::thread thread_;
};

}  // namespace

TEST_F(ProcessSupervisorTest, TheKeepAliveAsksTheProjectAddress) {
    OneRequestListener listener;
    auto line = listener.firstLine();
    // The path is distinctive so the request line shows that the keep-alive used this exact URL.
    host.url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/still-there";
    supervisor.startProxy();
    // One keep-alive interval makes the manual timer fire once.
    timers.advance(ProcessSupervisor::kKeepAliveInterval);
    // The request is served on the listener's own thread, so the test waits for the promise with a
    // bound, not forever.
    ASSERT_EQ(line.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no keep-alive request";
    EXPECT_EQ(line.get(), "GET /still-there HTTP/1.1");
    // Stops the keep-alive before the listener is destroyed at the end of the test body.
    supervisor.stopEngines();
}
