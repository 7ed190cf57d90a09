// The simple-mode proxy's and the inspector's engines and process objects on the fake Node: the
// argument vectors, the partner address, the warnings, the error stream and the end notices.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "tools/EngineTestSupport.h"
#include "tools/NodeProcesses.h"
#include "tools/ProcessOutput.h"

using namespace vantrel;
using namespace vantrel::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the engine's host. Settings, the Node port that the engine writes back, the
// preview port, the socket text and the notification center are plain fields. Each error display
// only bumps a counter that the tests read.
class FakeNodeHost final : public NodeEngineHost {
public:
    ConfigValues values;
    std::optional<long long> port;
    // By default the preview port is 5555, which appears in the proxy vector as "localhost:5555".
    std::optional<long long> alternative = 5555;
    std::string socketText = "7774";
    NotificationCenter center;
    int nodeErrors = 0, debugErrors = 0;

    // Each call copies the current values, so a test can change settings between engines.
    Config::Snapshot config() const override { return std::make_shared<const ConfigValues>(values); }
    std::optional<long long> nodePort() const override { return port; }
    void setNodePort(std::optional<long long> p) override { port = p; }
    std::optional<long long> alternativeSocketPort() const override { return alternative; }
    std::string socket() const override { return socketText; }
    NotificationCenter& notifications() override { return center; }
    void showNodeError() override { ++nodeErrors; }
    void showDebugError() override { ++debugErrors; }
};

class NodeEnginesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // until() runs MainQueue::runUntil, and the end and connect notices are observed through
        // it, so the loop is installed before any engine starts.
        MainQueue::installLoop();
        work_ = makeWorkFolder();
        log_ = work_ / "node";
        // Entries without a value unset those variables, so each test sets only the fake behaviour
        // it wants.
        env_ = std::make_unique<ScopedEnvironment>(std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
            {"VANTREL_NODE", fakeNode()},
            {"FAKE_NODE_LOG", log_.string()},
            {"FAKE_NODE_STDIN", "keep"},
            {"FAKE_NODE_STDERR", std::nullopt},
            {"FAKE_NODE_STDERR_FILL", std::nullopt},
            {"FAKE_NODE_SLEEP", std::nullopt}});
        host_.values.serverHostname = "localhost";
        host_.values.serverPort = 8000;
        host_.values.simpleModePartnerServer = "localhost:8888";
        host_.values.followLeader = false;
        host_.values.remoteDebugPort = 0;
        // Every listed notification name is appended to seen_ in arrival order. The returned
        // Observation values are kept for the fixture's lifetime.
        for (const char* name : {"VantrelNodeDidTerminateNotification", "VantrelNodeDidErrorNotification",
                                 "NodeDidConnectNotification", "TesterVantrelNodeDidTerminateNotification",
                                 "TesterVantrelNodeDidErrorNotification"}) {
            observers_.push_back(host_.center.addObserver(name, [this](const Notification& n) { seen_.push_back(n.name); }));
        }
    }
    void TearDown() override { fs::remove_all(work_); }

    // Waits on the main queue for up to 20 seconds and returns what runUntil reports.
    bool until(const std::function<bool()>& done) { return MainQueue::runUntil(done, 20s); }
    int count(const std::string& name) const { return static_cast<int>(std::count(seen_.begin(), seen_.end(), name)); }
    // Defaults to the proxy's end notice. The inspector tests pass the Tester name instead.
    bool ended(const char* name = "VantrelNodeDidTerminateNotification") {
        return until([&] { return count(name) > 0; });
    }
    std::string nodebin() const { return ToolResources::folder("nodebin").string(); }

    fs::path work_, log_;
    std::unique_ptr<ScopedEnvironment> env_;
    FakeNodeHost host_;
    std::vector<Observation> observers_;
    std::vector<std::string> seen_;
};

}  // namespace

TEST_F(NodeEnginesTest, ProxyArgumentVectorFromTheSettings) {
    struct Case {
        const char* partner;
        const char* host;
        const char* port;
    };
    // The partner is split into host and port. Without a port the port is "80", a scheme and a
    // path are dropped, and the brackets around an IPv6 host are removed.
    for (const Case& c : {Case{"localhost:8888", "localhost", "8888"}, Case{"devbox", "devbox", "80"},
                          Case{"https://example.test", "example.test", "80"}, Case{"http://[::1]:9000/x", "::1", "9000"}}) {
        SCOPED_TRACE(c.partner);
        // Each case starts with no notices and no log, so the vector compared is the one from this
        // launch.
        seen_.clear();
        fs::remove_all(log_);
        host_.values.simpleModePartnerServer = c.partner;
        ProxyNodeEngine engine(host_);
        engine.connect();
        ASSERT_TRUE(ended());
        // The engine stores the server port, 8000, on the host as the Node port.
        EXPECT_EQ(host_.port, 8000);
        // The vector is the proxy script, the local host and port, the partner host and port, the
        // preview address, the nodebin folder, followLeader as "false" and the remote debug port
        // as "0".
        EXPECT_EQ(recordedArguments(log_),
                  (std::vector<std::string>{nodebin() + "/vantrel-proxy.js", "localhost", "8000", c.host, c.port,
                                            "localhost:5555", nodebin(), "false", "0"}));
        EXPECT_EQ(host_.nodeErrors, 0);
        EXPECT_EQ(count("VantrelNodeDidErrorNotification"), 0);
    }
    // The env log separates its entries with NUL, so the trailing '\0' makes the match a whole
    // entry.
    EXPECT_NE(readFile(log_ / "env").find(std::string("NODE_NO_WARNINGS=1") + '\0'), std::string::npos);
}

TEST_F(NodeEnginesTest, MissingValuesWarnAndStartNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> partner;
        std::optional<long long> alternative;
        const char* runtime;
    };
    const std::string node = fakeNode();
    // Every case must show exactly one node error and write no argv log. Port zero is rejected
    // just like a port that is not a number.
    for (const Case& c : {Case{"empty partner", "", 5555, node.c_str()},
                          Case{"no host", "http://", 5555, node.c_str()},
                          Case{"port not a number", "host:abc", 5555, node.c_str()},
                          Case{"port zero", "host:0", 5555, node.c_str()},
                          Case{"no preview port", "localhost:8888", std::nullopt, node.c_str()},
                          Case{"no runtime", "localhost:8888", 5555, "/nonexistent/node"}}) {
        SCOPED_TRACE(c.what);
        host_.nodeErrors = 0;
        host_.values.simpleModePartnerServer = c.partner;
        host_.alternative = c.alternative;
        ScopedEnvironment runtime({{"VANTREL_NODE", c.runtime}});
        ProxyNodeEngine engine(host_);
        engine.connect();
        EXPECT_EQ(host_.nodeErrors, 1);
        EXPECT_FALSE(engine.isNodeRunning());
        EXPECT_FALSE(fs::exists(log_ / "argv"));
        engine.stop();  // a failed launch is still "launched": stop asks nothing of a missing child
    }
}

TEST_F(NodeEnginesTest, SecondConnectWarnsAndLeavesTheProcessAlone) {
    // The fake sleeps 60 seconds, so the process is still alive when connect is called again.
    ScopedEnvironment sleeping({{"FAKE_NODE_SLEEP", "60"}});
    ProxyNodeEngine fresh(host_);
    // Calling stop on an engine that never connected does not throw.
    EXPECT_NO_THROW(fresh.stop());

    ProxyNodeEngine engine(host_);
    engine.connect();
    // The fake writes its pid once running, so waiting for the file waits for the launch.
    ASSERT_TRUE(until([&] { return fs::exists(log_ / "pid"); }));
    const int pid = engine.nodeRunner()->processIdentifier();
    EXPECT_EQ(readFile(log_ / "pid"), std::to_string(pid) + "\n");
    // A second connect while the process runs counts one node error and keeps the same process.
    engine.connect();
    EXPECT_EQ(host_.nodeErrors, 1);
    EXPECT_EQ(engine.nodeRunner()->processIdentifier(), pid);
    EXPECT_TRUE(engine.isNodeRunning());

    engine.stop();
    ASSERT_TRUE(ended());
    EXPECT_FALSE(engine.isNodeRunning());
    // After stop, the recorded termination reason is 1, and no further node error is shown.
    EXPECT_EQ(engine.nodeRunner()->terminationReason(), 1);
    EXPECT_EQ(host_.nodeErrors, 1);
    // Ended, the same object launches again.
    engine.connect();
    ASSERT_TRUE(until([&] { return engine.isNodeRunning(); }));
    EXPECT_EQ(host_.nodeErrors, 1);
}

TEST_F(NodeEnginesTest, ReasonInTheErrorStreamStopsTheWatchingWithoutStallingTheWriter) {
    // The refusal text matches the row that gives reason 6 in ProcessOutput's table below.
    ScopedEnvironment script({{"FAKE_NODE_STDERR", "connect ECONNREFUSED: Connection refused\n"},
                              {"FAKE_NODE_STDERR_FILL", "1048576"},
                              {"FAKE_NODE_SLEEP", "60"}});
    ProxyNodeEngine engine(host_);
    engine.connect();
    // The pid file is written after the MiB: it appears only if the stream was drained.
    ASSERT_TRUE(until([&] { return fs::exists(log_ / "pid"); }));
    // Draining delivers the posted error notice before the counts are read.
    MainQueue::drain();
    EXPECT_EQ(engine.nodeRunner()->terminationReason(), 6);
    EXPECT_EQ(count("VantrelNodeDidErrorNotification"), 1);
    // The reason ends the watching but not the process, which is still sleeping.
    EXPECT_TRUE(engine.isNodeRunning());
}

TEST_F(NodeEnginesTest, SilentEndPostsOnlyTheEnd) {
    ProxyNodeEngine engine(host_);
    engine.connect();
    ASSERT_TRUE(ended());
    MainQueue::drain();
    // A Node that exits without any stderr text posts only the end notice and never counts as
    // connected.
    EXPECT_EQ(seen_, std::vector<std::string>{"VantrelNodeDidTerminateNotification"});
    EXPECT_FALSE(engine.nodeRunner()->isConnected());
}

TEST_F(NodeEnginesTest, ConnectTextMarksConnectedUntilTheEnd) {
    // This stderr line is the connect row of ProcessOutput's table.
    ScopedEnvironment script({{"FAKE_NODE_STDERR", "debug1: Entering interactive session.\n"}, {"FAKE_NODE_SLEEP", "60"}});
    ProxyNodeEngine engine(host_);
    engine.connect();
    ASSERT_TRUE(until([&] { return count("NodeDidConnectNotification") == 1; }));
    EXPECT_TRUE(engine.nodeRunner()->isConnected());
    engine.stop();
    ASSERT_TRUE(ended());
    // The end clears the connected state.
    EXPECT_FALSE(engine.nodeRunner()->isConnected());
}

TEST_F(NodeEnginesTest, InspectorArgumentVectorAndItsWarning) {
    // The inspector vector takes its HTTP port from remoteDebugPort, its bound host from
    // serverHostname and its own port from the socket text.
    host_.values.serverHostname = "127.0.0.1";
    host_.values.remoteDebugPort = 9000;
    host_.socketText = "5555";
    // The pages' own port goes along when the proxy serves them; not otherwise.
    for (const char* type : {"simple", "vantrel"}) {
        SCOPED_TRACE(type);
        seen_.clear();
        fs::remove_all(log_);
        host_.values.type = type;
        InspectorNodeEngine engine(host_);
        engine.connect();
        ASSERT_TRUE(ended("TesterVantrelNodeDidTerminateNotification"));
        EXPECT_EQ(recordedArguments(log_),
                  (std::vector<std::string>{nodebin() + "/node_modules/weinre/weinre", "--httpPort", "9000",
                                            "--boundHost", "127.0.0.1", "--vantrelPort", "5555"}));
        const bool proxied = std::string(type) == "simple";
        // Only for type "simple" does the env carry VANTREL_PAGE_PORT, set to the server port
        // 8000.
        EXPECT_EQ(readFile(log_ / "env").find(std::string("VANTREL_PAGE_PORT=8000") + '\0') != std::string::npos, proxied);
        EXPECT_EQ(host_.debugErrors, 0);
    }
    // An empty socket text makes connect show one debug error and no node error.
    host_.socketText = "";
    InspectorNodeEngine engine(host_);
    engine.connect();
    EXPECT_EQ(host_.debugErrors, 1);
    EXPECT_EQ(host_.nodeErrors, 0);
}

TEST_F(NodeEnginesTest, MisuseRaisesItsText) {
    // The process objects are built directly with literal values so that their launch-state checks
    // can be called.
    NodeRunner runner(host_.center, "localhost", "8000", "localhost", "8888", "localhost:5555", false, "0");
    NodeTester tester(host_.center, "9000", "localhost", "5555");
    // Returns the message of an invalid_argument that the call throws, or "(nothing raised)" if it
    // returns normally. Other exception types propagate.
    auto text = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "(nothing raised)";
    };
    EXPECT_EQ(text([&] { runner.terminate(); }), "Node Runner not launched");
    EXPECT_EQ(text([&] { runner.waitUntilExit(); }), "Node Runner not launched");
    EXPECT_EQ(text([&] { tester.terminate(); }), "Node Tester not launched");
    // Sleeping keeps both children alive, so the second launch meets a process that is already
    // running.
    ScopedEnvironment sleeping({{"FAKE_NODE_SLEEP", "60"}});
    runner.launch();
    tester.launch();
    EXPECT_EQ(text([&] { runner.launch(); }), "Node Runner already launched");
    EXPECT_EQ(text([&] { tester.launch(); }), "Node Tester already launched");
}

TEST(ProcessOutput, FirstRowOfTheTableDecides) {
    struct Case {
        const char* text;
        bool connected;
        std::optional<int> reason;
    };
    // The table order decides, not the text order. In the third case "Connection refused" comes
    // first in the text, yet "Permission denied" gives 2 rather than 6. In the first case the
    // connect line wins over the denial. Both "Operation timed out" and "Connection timed out"
    // give 5. Text that matches no row gives not connected and no reason.
    for (const Case& c : {Case{"debug1: Entering interactive session.\nPermission denied", true, std::nullopt},
                          Case{"vantrel@h: Permission denied (publickey).", false, 2},
                          Case{"Connection refused\nPermission denied", false, 2},
                          Case{"@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @", false, 3},
                          Case{"ssh: Could not resolve hostname x: Name or service not known", false, 4},
                          Case{"connect to host h port 22: Operation timed out", false, 5},
                          Case{"connect to host h port 22: Connection timed out", false, 5},
                          Case{"connect to host h port 22: Connection refused", false, 6},
                          Case{"Could not request local forwarding.", false, 7},
                          Case{"Error: remote port forwarding failed for listen port 30001", false, 8},
                          Case{"partner server answered slowly", false, std::nullopt}}) {
        SCOPED_TRACE(c.text);
        const vantrel::ProcessOutput out = vantrel::ProcessOutput::read(c.text);
        EXPECT_EQ(out.connected, c.connected);
        EXPECT_EQ(out.reason, c.reason);
    }
}
