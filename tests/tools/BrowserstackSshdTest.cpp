// The BrowserStack tunnel over the real ssh against a private sshd on 127.0.0.1 (its own config,
// host key and authorized keys in a scratch folder, run as the user the tests run as): the remote
// forward reaches a local server, the tunnel server's key is recorded in the known-hosts file, a
// changed host key and a busy remote port end the tunnel with their messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"
#include "platform/WatchedProcess.h"
#include "platform/http/Server.h"
#include "tools/BrowserstackTunnel.h"
#include "tools/EngineTestSupport.h"

using namespace vantrel;
using namespace vantrel::testing;
using namespace std::chrono_literals;

namespace {

// Site origin passed as the first field of the engine's settings; the tests in this file only
// exercise the tunnel, never the local endpoint.
constexpr const char* kSiteOrigin = "https://live.browser.test";

// Binds a loopback server on port 0 so the system picks a free port, reads that number, then stops
// the server and returns it; returns 0 when the probe cannot start.
int freePort() {
    http::Server probe;
    probe.setInterfaces(http::Interfaces::Loopback);
    probe.setPort(0);
    probe.setConnectionFactory([] { return std::make_unique<http::Connection>(); });
    if (!probe.start()) return 0;
    const int port = probe.listeningPort();
    probe.stop();
    return port;
}

// Host for the real-sshd tests: `connected` counts success notifications, `issues` gathers
// status-bar error texts, the service lookup always answers with a fixed key and certificate, and
// the port lookup answers with `ports`.
class SshdHost final : public BrowserstackHost {
public:
    ConfigValues values;
    std::string socketText;
    std::string key;
    NotificationCenter center;
    std::vector<std::string> issues;
    // Incremented only for the exact success message; every other notification is ignored.
    int connected = 0;
    // Reply body for the port request; it is captured by value when the call is made, so a later
    // change affects only later requests.
    ordered_json ports;

    Config::Snapshot config() const override { return std::make_shared<const ConfigValues>(values); }
    std::string socket() const override { return socketText; }
    std::optional<long long> nodePort() const override { return std::nullopt; }
    std::string browserstackKey() const override { return key; }
    void setBrowserstackKey(std::string k) override { key = std::move(k); }
    void setPrivateKey(std::string) override {}
    void showNotification(const std::string&, const std::string& message, const std::string&, int) override {
        if (message == "Successfully connected, opening Browserstack...") ++connected;
    }
    // Keeps only each compile error's exception text, which is what the tests compare against the
    // expected messages.
    void updateStatusBar(StatusReport report) override {
        for (const auto& r : report.compileErrors) issues.push_back(r.exception);
    }
    void track(const std::string&, const ordered_json&) override {}
    void openUrl(const std::string&) override {}
    NotificationCenter& notifications() override { return center; }
    // The reply is posted to the main queue rather than called inline, so it runs on a later turn
    // of the loop, after the engine's call has returned.
    void userServiceByName(const std::string&, Reply reply) override {
        MainQueue::post([reply] {
            reply(ordered_json{{"<ApiKey>k__BackingField", "K"}, {"<GlobalCertificate>k__BackingField", "C"}},
                  std::nullopt, 200);
        });
    }
    void browerstackCall(const ordered_json&, Reply reply) override {
        MainQueue::post([reply, p = ports] { reply(p, std::nullopt, 200); });
    }
};

class BrowserstackSshdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests need the real server, client and key generator at these paths; without them
        // the whole fixture is skipped rather than failed.
        if (!fs::exists("/usr/sbin/sshd") || !fs::exists("/usr/bin/ssh") || !fs::exists("/usr/bin/ssh-keygen"))
            GTEST_SKIP() << "openssh-server and openssh-client are not installed";
        // The loop must exist before anything posts to it, including the servers and the watched
        // sshd below.
        MainQueue::installLoop();
        work_ = makeWorkFolder();
        // Three passphrase-less ed25519 keys (empty `-N`): two host keys so a test can change the
        // server's identity on the same port, and one client key whose public half is authorised
        // below.
        for (const char* key : {"host_a", "host_b", "client"}) {
            auto r = ChildProcess::run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (work_ / key).string()});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
        }
        fs::copy_file(work_ / "client.pub", work_ / "authorized_keys");
        // sshd wants its privilege-separation folder even when it runs unprivileged.
        std::error_code ec;
        // The error code keeps a failure to create the folder (for example, without permission)
        // from throwing; sshd's own start check then decides.
        if (!fs::exists("/run/sshd")) fs::create_directories("/run/sshd", ec);
        sshPort_ = freePort();
        // The sign-in name comes from USER or, failing that, `id -un`, with its trailing newline
        // dropped, because sshd accepts only the account it runs as.
        const char* user = std::getenv("USER");
        std::string name = user && *user ? user : "";
        if (name.empty()) name = ChildProcess::run({"/usr/bin/id", "-un"}).out;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        // The real ssh on the test's port, signing in as the user sshd runs as.
        writeFile(work_ / "ssh", "#!/bin/sh\nlast=\n"
                                 "for a in \"$@\"; do last=$a; done\n"
                                 "n=$#; i=0\n"
                                 "for a in \"$@\"; do i=$((i+1)); [ $i -lt $n ] && set -- \"$@\" \"$a\"; done\n"
                                 "shift $n\n"
                                 "exec /usr/bin/ssh -p " + std::to_string(sshPort_) + " \"$@\" \"" + name + "@${last#*@}\"\n");
        ::chmod((work_ / "ssh").c_str(), 0755);
        env_ = std::make_unique<ScopedEnvironment>(std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
            {"VANTREL_SSH", (work_ / "ssh").string()}, {"XDG_DATA_HOME", (work_ / "data").string()}});

        // The local server the tunnel reaches.
        writeFile(work_ / "site" / "index.html", "<h1>one</h1>");
        // The tunnel's target: a loopback server on a system-chosen port, serving the scratch
        // `site` folder; its port becomes the socket text the engine forwards.
        site_.setInterfaces(http::Interfaces::Loopback);
        site_.setPort(0);
        site_.setDocumentRoot(work_ / "site");
        site_.setConnectionFactory([] { return std::make_unique<http::Connection>(); });
        ASSERT_TRUE(site_.start());
        // With type "vantrel" only the preview socket is forwarded, so the port reply below needs
        // a single port.
        host_.values.type = "vantrel";
        host_.values.serverHostname = "127.0.0.1";
        host_.socketText = std::to_string(site_.listeningPort());
        remotePort_ = freePort();
        // The tunnel host is the private sshd itself, and the single remote port is one just found
        // free, so the remote forward listens on 127.0.0.1.
        host_.ports = {{"tunnelHostServer", "127.0.0.1"}, {"port", {std::to_string(remotePort_)}}};
    }
    // The engine is released first, then sshd and the site, and the scratch folder last.
    void TearDown() override {
        engine_.reset();
        sshd_.reset();
        site_.stop();
        // `work_` is still empty when SetUp skipped before creating the folder.
        if (!work_.empty()) fs::remove_all(work_);
    }

    // Any running sshd is dropped first so its port is free for the new one. The config names the
    // chosen host key and the scratch authorized_keys, allows only public-key sign-in and TCP
    // forwarding, and writes no pid file.
    void startSshd(const char* hostKey) {
        sshd_.reset();
        writeFile(work_ / "sshd_config", "Port " + std::to_string(sshPort_) + "\nListenAddress 127.0.0.1\nHostKey " +
                                             (work_ / hostKey).string() + "\nAuthorizedKeysFile " +
                                             (work_ / "authorized_keys").string() +
                                             "\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                             "KbdInteractiveAuthentication no\nAllowTcpForwarding yes\n"
                                             "PidFile none\nLogLevel INFO\n");
        // Cleared so the wait below matches only this sshd's "Server listening on" line, not a
        // previous one's.
        sshdLog_.clear();
        // `-D` keeps sshd in the foreground under the watcher and `-e` sends its log to stderr,
        // which the callback appends to `sshdLog_`.
        sshd_ = std::make_unique<WatchedProcess>(
            std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", (work_ / "sshd_config").string()},
            WatchedOptions{}, [this](const std::string& bytes) { sshdLog_ += bytes; }, nullptr);
        ASSERT_TRUE(MainQueue::runUntil([&] { return sshdLog_.find("Server listening on") != std::string::npos; }, 20s))
            << sshdLog_;
    }
    // Built lazily and kept across stop and connect, so the first test reuses one engine for both
    // tunnels.
    BrowserstackTunnelEngine& engine() {
        if (!engine_)
            engine_ = std::make_shared<BrowserstackTunnelEngine>(host_, BrowserstackSettings{kSiteOrigin, (work_ / "client").string()});
        return *engine_;
    }
    // The page through the tunnel, once the remote port answers (or "" after many tries).
    std::string throughTunnel() {
        // Up to 400 curl attempts of at most 5 s each, with 50 ms of main-queue running between
        // them so the engine's callbacks can progress; success needs exit 0 and a non-empty body.
        for (int i = 0; i < 400; ++i) {
            auto r = ChildProcess::run({"curl", "-s", "--max-time", "5",
                                        "http://127.0.0.1:" + std::to_string(remotePort_) + "/index.html"});
            if (r.exitStatus == 0 && !r.out.empty()) return r.out;
            // A predicate that is never true makes runUntil simply run the loop for the full 50
            // ms.
            MainQueue::runUntil([] { return false; }, 50ms);
        }
        return "";
    }

    fs::path work_;
    int sshPort_ = 0, remotePort_ = 0;
    std::unique_ptr<ScopedEnvironment> env_;
    http::Server site_;
    SshdHost host_;
    std::unique_ptr<WatchedProcess> sshd_;
    std::string sshdLog_;
    std::shared_ptr<BrowserstackTunnelEngine> engine_;
};

}  // namespace

TEST_F(BrowserstackSshdTest, TunnelReachesThePreviewAndRecordsTheHostKey) {
    startSshd("host_a");
    engine().connect();
    // Exactly one success notification means the first connect reached ssh once.
    ASSERT_TRUE(MainQueue::runUntil([&] { return host_.connected == 1; }, 20s));
    EXPECT_EQ(throughTunnel(), "<h1>one</h1>");
    const auto known = readFile(work_ / "data" / "Vantrel" / "Vantrel" / "browserstack_known_hosts");
    const auto hostKey = readFile(work_ / "host_a.pub");
    // The host key is matched without its trailing comment, since known-hosts lines hold only type
    // and key: "ssh-ed25519 AAAA… user@box" is cut at the last blank to "ssh-ed25519 AAAA…".
    EXPECT_NE(known.find(hostKey.substr(0, hostKey.rfind(' '))), std::string::npos) << known;
    EXPECT_TRUE(host_.issues.empty());

    // Stopped, and the server's key changes: the next tunnel refuses it.
    engine().stop();
    // The old tunnel must be gone before sshd restarts on the same port with host_b. The recorded
    // host_a key then no longer matches, and accept-new host-key checking accepts only hosts that
    // are not yet known.
    ASSERT_TRUE(MainQueue::runUntil([&] { return engine().sshTunnel() == nullptr; }, 20s));
    startSshd("host_b");
    engine().connect();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !host_.issues.empty(); }, 30s));
    EXPECT_EQ(host_.issues, std::vector<std::string>{"Vantrel failed to communicate with BrowserStack. Host key verification failed"});
}

TEST_F(BrowserstackSshdTest, BusyRemotePortEndsTheTunnel) {
    startSshd("host_a");
    // Both loopback addresses: sshd binds each it can and is content with one.
    http::Server holder;
    // The holder occupies the remote port before connecting, so sshd cannot bind the forward; with
    // ExitOnForwardFailure the tunnel ends and reports the busy address.
    holder.setInterfaces(http::Interfaces::All);
    holder.setPort(remotePort_);
    holder.setConnectionFactory([] { return std::make_unique<http::Connection>(); });
    ASSERT_TRUE(holder.start());
    engine().connect();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !host_.issues.empty(); }, 30s));
    EXPECT_EQ(host_.issues, std::vector<std::string>{"Vantrel failed to communicate with BrowserStack. Remote bind address in use"});
}
