// The BrowserStack tool on the fake ssh, with the two service lookups answered by the test: the
// steps of a connection and their messages, the tunnel's argument vector and identity, the local
// endpoint on 45691 (a fixed port: these suites hold the fixed-ports lock), stop and reconnect.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"
#include "platform/http/Server.h"
#include "tools/BrowserstackTunnel.h"
#include "tools/EngineTestSupport.h"
#include "tools/SSHTunnel.h"

using namespace vantrel;
using namespace vantrel::testing;
using namespace std::chrono_literals;

namespace {

// Passed as the engine's site setting; the endpoint cases accept origins and referers with this
// scheme and host.
constexpr const char* kDashboardUrl = "https://live.browser.test/dashboard";

// One canned lookup answer: body, transport error and HTTP status, any of which may be absent.
struct Scripted {
    std::optional<ordered_json> reply;
    std::optional<std::string> error;
    std::optional<int> status;
};

// Fake host that records what a user would see in `lines`, answers both lookups from scripted
// replies, keeps every port request body, and counts service lookups.
class FakeBrowserstackHost final : public BrowserstackHost {
public:
    ConfigValues values;
    // Preview port; it is forwarded by the first remote port and also appears in the port request.
    std::string socketText = "5555";
    std::optional<long long> node;
    std::string key, privateKey;
    NotificationCenter center;
    std::vector<std::string> lines;  // what a user would see, in order
    // Default service answer: the engine stores "K" via setBrowserstackKey and "CERT" via
    // setPrivateKey.
    Scripted service{ordered_json{{"<ApiKey>k__BackingField", "K"}, {"<GlobalCertificate>k__BackingField", "CERT"}},
                     std::nullopt, 200};
    // Default port answer: two ports, paired in order with the preview socket and, in simple mode,
    // the node port.
    Scripted ports{ordered_json{{"tunnelHostServer", "tunnel.test"}, {"port", {"30001", "30002"}}}, std::nullopt, 200};
    std::vector<ordered_json> portRequests;
    int serviceCalls = 0;

    Config::Snapshot config() const override { return std::make_shared<const ConfigValues>(values); }
    std::string socket() const override { return socketText; }
    std::optional<long long> nodePort() const override { return node; }
    std::string browserstackKey() const override { return key; }
    void setBrowserstackKey(std::string k) override { key = std::move(k); }
    void setPrivateKey(std::string k) override { privateKey = std::move(k); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        lines.push_back("notification: " + code + " | " + title + " | " + message + " | " + std::to_string(priority));
    }
    void updateStatusBar(StatusReport report) override {
        for (const auto& r : report.compileErrors) lines.push_back("issue: " + r.type + " | " + r.filePath + " | " + r.exception);
    }
    void track(const std::string& event, const ordered_json& properties) override {
        lines.push_back("track: " + event + " " + properties.dump());
    }
    void openUrl(const std::string& url) override { lines.push_back("open url: " + url); }
    NotificationCenter& notifications() override { return center; }
    void userServiceByName(const std::string& name, Reply reply) override {
        ++serviceCalls;
        EXPECT_EQ(name, "browserstack");
        // The name must be "browserstack"; the scripted reply is copied at call time and delivered
        // on a later turn of the main queue.
        MainQueue::post([reply, s = service] { reply(s.reply, s.error, s.status); });
    }
    void browerstackCall(const ordered_json& request, Reply reply) override {
        portRequests.push_back(request);
        MainQueue::post([reply, s = ports] { reply(s.reply, s.error, s.status); });
    }

    // Lines as the user sees them: those starting with "track: " are dropped; `rfind(prefix, 0) ==
    // 0` is a prefix test.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("track: ", 0) != 0) out.push_back(l);
        return out;
    }
};

// Expected lines: "About to connect" carries priority 1 and success carries 0; issues are warnings
// with "Browserstack" as their file path.
const std::string kAboutShown = "notification: 200 | Browserstack | About to connect... | 1";
const std::string kConnectedShown = "notification: 200 | Browserstack | Successfully connected, opening Browserstack... | 0";
std::string issue(const std::string& message) { return "issue: warning | Browserstack | " + message; }

class BrowserstackTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::installLoop();
        work_ = makeWorkFolder();
        log_ = work_ / "ssh";
        identity_ = work_ / "keys" / "id_test";
        // The key is left world-readable here so SimpleMode can check that ssh sees it at mode
        // 600.
        writeFile(identity_, "KEY");
        ::chmod(identity_.c_str(), 0644);
        // Points the engine at the fake ssh, which writes its records under `log_`. A 60 s sleep
        // keeps the tunnel running, and nullopt entries clear stderr text and exit status for
        // tests that set them.
        env_ = std::make_unique<ScopedEnvironment>(std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
            {"VANTREL_SSH", std::string(VANTREL_FIXTURES) + "/fake-ssh"},
            {"FAKE_SSH_LOG", log_.string()},
            {"FAKE_SSH_STDERR", std::nullopt},
            {"FAKE_SSH_SLEEP", "60"},
            {"FAKE_SSH_EXIT", std::nullopt},
            {"XDG_DATA_HOME", (work_ / "data").string()}});
        host_.values.type = "simple";
        host_.values.serverHostname = "127.0.0.1";
        // Simple mode with a node port, so two forwards are expected.
        host_.node = 8080;
    }
    void TearDown() override {
        engine_.reset();
        fs::remove_all(work_);
    }

    BrowserstackTunnelEngine& engine() {
        if (!engine_) engine_ = std::make_shared<BrowserstackTunnelEngine>(host_, BrowserstackSettings{kDashboardUrl, identity_.string()});
        return *engine_;
    }
    bool until(const std::function<bool()>& done) { return MainQueue::runUntil(done, 20s); }
    // Waits up to 20 s for the exact line anywhere among the shown lines.
    bool shownLine(const std::string& line) {
        return until([&] {
            auto s = host_.shown();
            return std::find(s.begin(), s.end(), line) != s.end();
        });
    }
    // One newline-terminated line per ssh start in `runs`; the tests rely on the count reaching 1,
    // then 2.
    int sshRuns() const {
        auto text = readFile(log_ / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // Same path the engine passes to ssh as UserKnownHostsFile, built from XDG_DATA_HOME.
    std::string knownHosts() const {
        return (fs::path(work_ / "data") / "Vantrel" / "Vantrel" / "browserstack_known_hosts").string();
    }

    fs::path work_, log_, identity_;
    std::unique_ptr<ScopedEnvironment> env_;
    FakeBrowserstackHost host_;
    std::shared_ptr<BrowserstackTunnelEngine> engine_;
};

}  // namespace

TEST_F(BrowserstackTest, SimpleModeForwardsThePreviewAndTheProxy) {
    engine().connect();
    ASSERT_TRUE(shownLine(kConnectedShown));
    EXPECT_EQ(host_.shown(), (std::vector<std::string>{kAboutShown, std::string("open url: ") + kDashboardUrl, kConnectedShown}));
    EXPECT_EQ(host_.key, "K");
    EXPECT_EQ(host_.privateKey, "CERT");
    ASSERT_EQ(host_.portRequests.size(), 1u);
    // The request sends the preview socket, the node port as a string ("8080") and the service key
    // as the token.
    EXPECT_EQ(host_.portRequests[0],
              (ordered_json{{"hostname", "127.0.0.1"}, {"port", "5555"}, {"nodePort", "8080"}, {"token", "K"}}));
    // Success can be shown before the fake ssh has written its records, so the arguments are read
    // only once identity-mode exists.
    ASSERT_TRUE(until([&] { return fs::exists(log_ / "identity-mode"); }));
    // Forwards follow the reply's port order: 30001→5555 (preview) and 30002→8080 (node); the
    // destination is "vantrel@" plus tunnelHostServer.
    EXPECT_EQ(recordedArguments(log_),
              (std::vector<std::string>{"-oConnectionAttempts=1", "-oExitOnForwardFailure=yes", "-oEscapeChar=none",
                                        "-oKbdInteractiveAuthentication=no", "-oNumberOfPasswordPrompts=1",
                                        "-oPermitLocalCommand=no", "-oStrictHostKeyChecking=accept-new",
                                        "-oUserKnownHostsFile=\"" + knownHosts() + "\"", "-oBatchMode=yes",
                                        "-oIdentitiesOnly=yes", "-N", "-i", identity_.string(),
                                        "-R30001:localhost:5555", "-R30002:localhost:8080", "vantrel@tunnel.test"}));
    EXPECT_EQ(readFile(log_ / "identity-mode"), "600\n");
    EXPECT_NE(std::find(host_.lines.begin(), host_.lines.end(), "track: Browserstack Connected {\"Type\":\"simple\"}"),
              host_.lines.end());
}

TEST_F(BrowserstackTest, FullModeForwardsThePreviewOnly) {
    host_.values.type = "vantrel";
    engine().connect();
    ASSERT_TRUE(shownLine(kConnectedShown));
    // In full mode the node port is sent as "" and only the first offered port is forwarded,
    // though two are offered.
    EXPECT_EQ(host_.portRequests.at(0).at("nodePort"), "");
    ASSERT_TRUE(until([&] { return fs::exists(log_ / "identity-mode"); }));
    auto args = recordedArguments(log_);
    EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()),
              (std::vector<std::string>{"-R30001:localhost:5555", "vantrel@tunnel.test"}));
}

TEST_F(BrowserstackTest, ServiceKeyRepliesThatStopTheAttempt) {
    const std::string signIn = BrowserstackTunnelEngine::kSignIn;
    struct Case {
        const char* what;
        Scripted reply;
        std::optional<std::string> message;
    };
    // Every case stops after the key lookup: a transport error shows its own text; a 404, an empty
    // certificate or a non-JSON body shows kSignIn; another status shows its "Message" if present,
    // otherwise nothing.
    const std::vector<Case> cases{
        {"transport error", {std::nullopt, "Couldn't connect to server", std::nullopt}, "Couldn't connect to server"},
        {"no key stored", {ordered_json::object(), std::nullopt, 404}, signIn},
        {"empty certificate",
         {ordered_json{{"<ApiKey>k__BackingField", "K"}, {"<GlobalCertificate>k__BackingField", ""}}, std::nullopt, 200},
         signIn},
        {"not JSON", {std::nullopt, std::nullopt, 200}, signIn},
        {"other status with a message", {ordered_json{{"Message", "Token expired"}}, std::nullopt, 401}, "Token expired"},
        {"other status without one", {ordered_json::object(), std::nullopt, 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.lines.clear();
        host_.service = c.reply;
        // A fresh engine per case, sharing one host whose lines are cleared first.
        auto engine = std::make_shared<BrowserstackTunnelEngine>(host_, BrowserstackSettings{kDashboardUrl, identity_.string()});
        const int before = host_.serviceCalls;
        engine->connect();
        // Waits until this case's lookup has happened and MainQueue::drain() returns 0.
        ASSERT_TRUE(until([&] { return host_.serviceCalls == before + 1 && MainQueue::drain() == 0; }));
        std::vector<std::string> expected{kAboutShown};
        if (c.message) expected.push_back(issue(*c.message));
        EXPECT_EQ(host_.shown(), expected);
        // No endpoint, port request or ssh run follows a failed key lookup.
        EXPECT_FALSE(engine->hasEndpoint());
        EXPECT_TRUE(host_.portRequests.empty());
        EXPECT_FALSE(fs::exists(log_ / "argv"));
    }
}

TEST_F(BrowserstackTest, PortRepliesThatStopTheAttempt) {
    struct Case {
        const char* what;
        Scripted reply;
        std::optional<std::string> message;
    };
    const std::string failed = BrowserstackTunnelEngine::kPortsFailed;
    // An empty port list ends quietly; a bad status or transport error shows kPortsFailed; port
    // 70000 surfaces SSHTunnel's own bind-port refusal.
    const std::vector<Case> cases{
        {"no ports", {ordered_json{{"tunnelHostServer", "tunnel.test"}, {"port", ordered_json::array()}}, std::nullopt, 200},
         std::nullopt},
        {"status", {ordered_json::object(), std::nullopt, 401}, failed},
        {"transport error", {std::nullopt, "timed out", std::nullopt}, failed},
        {"port out of range", {ordered_json{{"tunnelHostServer", "t"}, {"port", {"70000"}}}, std::nullopt, 200},
         "SSH tunnel invalid bind port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.lines.clear();
        host_.portRequests.clear();
        host_.ports = c.reply;
        auto engine = std::make_shared<BrowserstackTunnelEngine>(host_, BrowserstackSettings{kDashboardUrl, identity_.string()});
        engine->connect();
        ASSERT_TRUE(until([&] { return !host_.portRequests.empty() && MainQueue::drain() == 0; }));
        std::vector<std::string> expected{kAboutShown};
        if (c.message) expected.push_back(issue(*c.message));
        EXPECT_EQ(host_.shown(), expected);
        // The endpoint is opened between the key lookup and the port request, so it exists here;
        // stopping each engine frees its fixed port for the next case.
        EXPECT_TRUE(engine->hasEndpoint());  // it keeps answering until stopped
        EXPECT_FALSE(fs::exists(log_ / "argv"));
        engine->stop();
    }
}

TEST_F(BrowserstackTest, SshFailuresBecomeTheirMessages) {
    struct Case {
        const char* stderrText;
        std::optional<std::string> message;
    };
    for (const Case& c :
         {Case{"vantrel@tunnel.test: Permission denied (publickey).\r\n",
               "Vantrel failed to communicate with BrowserStack. Permission was denied"},
          Case{"Host key verification failed.\n@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @\n",
               "Vantrel failed to communicate with BrowserStack. Host key verification failed"},
          Case{"Error: remote port forwarding failed for listen port 30001\n",
               "Vantrel failed to communicate with BrowserStack. Remote bind address in use"},
          Case{"", std::nullopt}}) {
        SCOPED_TRACE(c.stderrText);
        host_.lines.clear();
        // The scoped variables last only for this iteration: no sleep and exit 255 make ssh end at
        // once, writing the case's stderr text.
        ScopedEnvironment ssh({{"FAKE_SSH_STDERR", c.stderrText}, {"FAKE_SSH_SLEEP", std::nullopt}, {"FAKE_SSH_EXIT", "255"}});
        engine_.reset();
        engine().connect();
        // Success is still shown first; the failure message appears only after the tunnel has
        // ended.
        ASSERT_TRUE(shownLine(kConnectedShown));
        ASSERT_TRUE(until([&] { return engine().sshTunnel() == nullptr; }));
        MainQueue::drain();
        // Permission denied, host key mismatch and "remote port forwarding failed" each map to a
        // fixed message, also tracked as "Browserstack Error"; empty stderr leaves success as the
        // last line.
        if (c.message) {
            EXPECT_EQ(host_.shown().back(), issue(*c.message));
            EXPECT_NE(std::find(host_.lines.begin(), host_.lines.end(),
                                "track: Browserstack Error " + ordered_json{{"Error", *c.message}}.dump()),
                      host_.lines.end());
        } else {
            EXPECT_EQ(host_.shown().back(), kConnectedShown);
        }
        engine().stop();
    }
}

TEST_F(BrowserstackTest, RepeatStopAndReconnect) {
    engine().connect();
    ASSERT_TRUE(shownLine(kConnectedShown));
    ASSERT_TRUE(until([&] { return sshRuns() == 1; }));

    // Chosen again while connected: only the first notification, no second tunnel.
    host_.lines.clear();
    engine().connect();
    // A second connect while connected does another service lookup and shows the first
    // notification, but sends no port request and starts no ssh.
    ASSERT_TRUE(until([&] { return host_.serviceCalls == 2 && MainQueue::drain() == 0; }));
    EXPECT_EQ(host_.shown(), std::vector<std::string>{kAboutShown});
    EXPECT_EQ(host_.portRequests.size(), 1u);

    // Stopped: ssh ends with reason 1, silently; the next connect makes a new tunnel.
    const int pid = engine().sshTunnel()->sshProcessIdentifier();
    ASSERT_GT(pid, 0);
    engine().stop();
    ASSERT_TRUE(until([&] { return engine().sshTunnel() == nullptr; }));
    MainQueue::drain();
    EXPECT_EQ(host_.shown(), std::vector<std::string>{kAboutShown});
    engine().connect();
    ASSERT_TRUE(until([&] { return sshRuns() == 2; }));
    EXPECT_NE(engine().sshTunnel()->sshProcessIdentifier(), pid);
}

TEST_F(BrowserstackTest, BusyEndpointPortIsOneWarningAndIsTriedAgain) {
    http::Server holder;
    holder.setInterfaces(http::Interfaces::Loopback);
    // The holder takes the fixed endpoint port, so the engine shows kEndpointBusy once and stops
    // before any port request.
    holder.setPort(BrowserstackTunnelEngine::kEndpointPort);
    holder.setConnectionFactory([] { return std::make_unique<http::Connection>(); });
    ASSERT_TRUE(holder.start());
    engine().connect();
    ASSERT_TRUE(shownLine(issue(BrowserstackTunnelEngine::kEndpointBusy)));
    EXPECT_TRUE(host_.portRequests.empty());
    holder.stop();
    // After the holder stops, the same engine connects normally, so a busy endpoint leaves it
    // reusable.
    engine().connect();
    ASSERT_TRUE(shownLine(kConnectedShown));
}

TEST_F(BrowserstackTest, MissingSshIsItsReason) {
    ScopedEnvironment ssh({{"VANTREL_SSH", "/nonexistent/ssh"}});
    engine().connect();
    // A failed exec of the ssh path becomes the issue text, and no tunnel is kept.
    ASSERT_TRUE(shownLine(issue("/nonexistent/ssh: No such file or directory")));
    EXPECT_EQ(engine().sshTunnel(), nullptr);
}

TEST_F(BrowserstackTest, EndpointAnswersTheSiteOnly) {
    // Quote and angle brackets in the key show the escaping: ' becomes \x27, < becomes \x3C and >
    // becomes \x3E, so the key cannot end the script string or tag.
    host_.key = "K'</script>";
    const BrowserstackSettings settings{kDashboardUrl, ""};
    struct Case {
        const char* what;
        std::optional<std::string> host, origin, referer;
        int status;
    };
    // Host must be a loopback name or address on 45691; the origin scheme and host are compared
    // without case; the referer counts only without an origin, ignoring its path and query;
    // another site, an explicit other port or another host gives 403 with an empty body.
    for (const Case& c : {Case{"origin", "127.0.0.1:45691", "https://live.browser.test", std::nullopt, 200},
                          Case{"referer", "localhost:45691", std::nullopt, "https://live.browser.test/dashboard?x", 200},
                          Case{"IPv6 host", "[::1]:45691", "HTTPS://Live.Browser.Test", std::nullopt, 200},
                          Case{"no origin", "127.0.0.1:45691", std::nullopt, std::nullopt, 403},
                          Case{"other site", "127.0.0.1:45691", "https://evil.test", "https://live.browser.test/", 403},
                          Case{"other port", "127.0.0.1:45691", "https://live.browser.test:8443", std::nullopt, 403},
                          Case{"rebound host", "evil.test:45691", "https://live.browser.test", std::nullopt, 403}}) {
        SCOPED_TRACE(c.what);
        auto r = BrowserstackTunnelEngine::endpointReply(host_, settings, c.host, c.origin, c.referer);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) EXPECT_EQ(r.body, "commandLineTunnel('K\\x27\\x3C/script\\x3E', ['http://127.0.0.1:8080'],0);");
        else EXPECT_EQ(r.body, "");
    }
    // Full mode points the script at the preview socket (5555) instead of the node port (8080).
    host_.values.type = "vantrel";
    EXPECT_EQ(BrowserstackTunnelEngine::endpointReply(host_, settings, "127.0.0.1:45691", "https://live.browser.test",
                                                      std::nullopt).body,
              "commandLineTunnel('K\\x27\\x3C/script\\x3E', ['http://127.0.0.1:5555'],0);");
}

TEST_F(BrowserstackTest, EndpointOverHttp) {
    engine().connect();
    ASSERT_TRUE(shownLine(kConnectedShown));
    // Any path gets the script once the origin matches, sent as JavaScript with the origin echoed
    // in Access-Control-Allow-Origin.
    for (const std::string path : {"/x", "/commandLineTunnel.js?y=1"}) {
        auto r = ChildProcess::run({"curl", "-s", "-i", "-H", "Origin: https://live.browser.test",
                                    "http://127.0.0.1:45691" + path});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("HTTP/1.1 200"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Content-Type: application/javascript"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Access-Control-Allow-Origin: https://live.browser.test"), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with("\r\n\r\ncommandLineTunnel('K', ['http://127.0.0.1:8080'],0);")) << r.out;
    }
    // Without an Origin the reply is 403, and the key must not appear in it.
    auto refused = ChildProcess::run({"curl", "-s", "-i", "http://127.0.0.1:45691/x"});
    EXPECT_NE(refused.out.find("HTTP/1.1 403"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("'K'"), std::string::npos);
    engine().stop();
    // After stop nothing listens on the endpoint port, so curl fails.
    EXPECT_NE(ChildProcess::run({"curl", "-s", "http://127.0.0.1:45691/x"}).exitStatus, 0);
}

TEST(SSHTunnel, ForwardChecksDescriptionAndRefusals) {
    NotificationCenter center;
    SSHTunnel tunnel(center, "tunnel.test", 22, "vantrel", "");
    auto refusal = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "";
    };
    struct Case {
        long bindPort;
        const char* host;
        long hostPort;
        const char* refusal;
    };
    // Bind and host ports must lie in 1–65535 and the host must be non-empty: 0 and 65536 are
    // refused, 65535 is accepted; remote and local forwards apply the same checks.
    for (const Case& c : {Case{0, "localhost", 80, "SSH tunnel invalid bind port"},
                          Case{65536, "localhost", 80, "SSH tunnel invalid bind port"},
                          Case{30001, "", 80, "SSH tunnel invalid host"},
                          Case{30001, "localhost", 0, "SSH tunnel invalid host port"},
                          Case{30001, "localhost", 65535, ""}}) {
        SCOPED_TRACE(std::to_string(c.bindPort) + " " + c.host + " " + std::to_string(c.hostPort));
        EXPECT_EQ(refusal([&] { tunnel.addRemoteForwardWithBindAddress("h", c.bindPort, c.host, c.hostPort); }), c.refusal);
        EXPECT_EQ(refusal([&] { tunnel.addLocalForwardWithBindAddress("h", c.bindPort, c.host, c.hostPort); }), c.refusal);
    }
    EXPECT_EQ(refusal([&] { tunnel.addDynamicForwardWithBindAddress(std::nullopt, 70000); }), "SSH tunnel invalid bind port");
    // Refused calls add nothing, so only the one valid remote forward remains.
    EXPECT_EQ(tunnel.remoteForwards().size(), 1u);
    // Terminating, asking why it ended and waiting are all refused before launch.
    EXPECT_EQ(refusal([&] { tunnel.terminate(); }), "SSH tunnel not launched");
    EXPECT_EQ(refusal([&] { (void)tunnel.terminationReason(); }), "SSH tunnel not launched");
    EXPECT_EQ(refusal([&] { tunnel.waitUntilExit(); }), "SSH tunnel not launched");

    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&tunnel));
    // Description is the object's address followed by the user (`-l`), port (`-p`) and host.
    EXPECT_EQ(tunnel.description(), "SSHTunnel <" + std::string(address) + ">: -lvantrel -p22 tunnel.test");

    // ssh splits option values at blanks and expands "%": the paths arrive quoted and doubled.
    tunnel.knownHostsFile = "/home/a b/100%/known";
    tunnel.identityFile = "/keys/50%/id";
    // Each "%" is doubled ("100%" becomes "100%%"); the known-hosts path is also quoted inside its
    // option, while the identity file, passed as its own argument after -i, is only doubled.
    auto args = tunnel.arguments();
    EXPECT_NE(std::find(args.begin(), args.end(), "-oUserKnownHostsFile=\"/home/a b/100%%/known\""), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "/keys/50%%/id"), args.end());
}
