// The BrowserStack tool in the real program: `vantrel-preview` opens a simple-mode project, the
// user is signed in (a session token in the test keyring), the service lookups go to the
// stand-in, and ssh is the fake one. What the user sees comes from the program's own lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/ChildProcess.h"
#include "preview/ProgramHarness.h"
#include "preview/TempProject.h"
#include "tools/BrowserstackTunnel.h"
#include "service/ServiceStandIn.h"

using namespace vantrel;
using namespace vantrel::test;
using vantrel::testing::Forced;
using vantrel::testing::TempProject;
using vantrel::testing::ServiceStandIn;
namespace fs = std::filesystem;

namespace {

const std::string kSite = "https://live.browser.test/dashboard";
const std::string kAbout = "notification: Browserstack | About to connect...";
const std::string kConnected = "notification: Browserstack | Successfully connected, opening Browserstack...";
// Forced answer for the port service: one tunnel host and two remote ports, used in the same order
// as the local ports in the request.
const std::string kPorts = R"({"tunnelHostServer":"tunnel.test","port":["30001","30002"]})";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits the NUL-separated argument record written by the ssh fixture; "a\0b\0" gives s=0,e=1 →
// "a", then s=2,e=3 → "b", then s=4 equals the size and the loop stops. A final piece without a
// NUL is taken whole because find returns npos, and an empty or missing file gives an empty
// vector.
std::vector<std::string> argvOf(const fs::path& file) {
    std::vector<std::string> out;
    const std::string text = readAll(file);
    for (size_t s = 0; s < text.size();) {
        const size_t e = text.find('\0', s);
        out.push_back(text.substr(s, e - s));
        s = e == std::string::npos ? text.size() : e + 1;
    }
    return out;
}

// home is the HOME for both the program and the vantrel-service tool, so the token they share
// lives in one keyring; work holds the project S, the ssh log directory and the identity file.
class BrowserstackProgram : public ::testing::Test {
protected:
    TempProject home, work;
    fs::path root = work.root() / "S";
    fs::path sshLog = work.root() / "ssh";
    fs::path identity = work.root() / "keys" / "id_test";
    // The project's serverPort; a second freePort is written as the partner server and is not
    // checked afterwards.
    int port = freePort();
    std::unique_ptr<ServiceStandIn> standIn;

    void SetUp() override {
        standIn = std::make_unique<ServiceStandIn>(fs::path(VANTREL_FIXTURES) / "service");
        // Only /proxy/port is forced here; other service paths answer from the fixtures directory
        // unless a test forces them too.
        standIn->force("/proxy/port", Forced::answer(200, kPorts, {{"Content-Type", "application/json"}}));
        fs::create_directories(root / "css");
        std::ofstream(root / "vantrel.json") << R"({"projectName":"S","type":"simple","serverHostname":"127.0.0.1",)"
                                             << R"("serverPort":)" << port << R"(,"simpleModePartnerServer":"127.0.0.1:)"
                                             << freePort() << "\"}";
        std::ofstream(root / "index.html") << "<h1>one</h1>";
        fs::create_directories(identity.parent_path());
        std::ofstream(identity) << "KEY";
        ::chmod(identity.c_str(), 0644);
        // The session token is stored before any program starts; an ASSERT failure here ends
        // SetUp, and the test body is then skipped.
        ASSERT_EQ(service({"token", "T1"}), 0);
    }
    // The exit status is ignored, so a failed removal does not fail the test.
    void TearDown() override { service({"token-remove"}); }

    // Shared by the service tool and the program, so both reach the same API base, port service,
    // site, identity and ssh fixture.
    std::map<std::string, std::string> settings() const {
        return {{"VANTREL_API_BASE_URL", standIn->url("/v2")},
                {"VANTREL_BROWSERSTACK_PORT_SERVICE_URL", standIn->url("/proxy/port")},
                {"VANTREL_BROWSERSTACK_SITE_URL", kSite},
                {"VANTREL_BROWSERSTACK_IDENTITY", identity.string()},
                {"VANTREL_SSH", std::string(VANTREL_FIXTURES) + "/fake-ssh"},
                {"FAKE_SSH_LOG", sshLog.string()}};
    }
    // The session token is set and removed the way the program keeps it: in the keyring.
    int service(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(VANTREL_TEST_BINARY_DIR) + "/vantrel-service"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.addEnvironment = settings();
        options.addEnvironment["HOME"] = home.root().string();
        options.timeout = std::chrono::seconds(60);
        // A run with no exit status becomes -1, so callers comparing with 0 see a failure.
        return ChildProcess::run(argv, options).exitStatus.value_or(-1);
    }
    // Inserted in order: program defaults for this home, then settings, then extra, so later
    // values override earlier ones for the same key.
    QProcessEnvironment environment(const std::map<std::string, std::string>& extra = {}) const {
        auto env = programEnvironment(home.root());
        for (const auto& [k, v] : settings()) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        for (const auto& [k, v] : extra) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        return env;
    }
    // Full request targets, query included, for /proxy/port only, in the order the service
    // received them.
    std::vector<std::string> portRequests() const {
        std::vector<std::string> out;
        for (const auto& r : standIn->requests())
            if (r.path() == "/proxy/port") out.push_back(r.target);
        return out;
    }
    // One line per ssh start in the fixture's runs file; a missing file reads as empty and counts
    // 0.
    int sshRuns() const {
        const std::string text = readAll(sshLog / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

}  // namespace

TEST_F(BrowserstackProgram, SimpleModeTunnelsThePreviewAndTheProxyAndAnswersTheSiteOnly) {
    // FAKE_SSH_SLEEP keeps the fixture's ssh running, so the tunnel stays connected for the rest
    // of the test.
    Harness program(root, environment({{"FAKE_SSH_SLEEP", "60"}}));
    ASSERT_NE(program.lineStarting("listening on "), "");
    const auto state = program.state();
    ASSERT_TRUE(state["alternativeSocketPort"].is_number()) << state.dump();
    // The preview port comes from the program's reported state, not from the project file.
    const std::string preview = std::to_string(state["alternativeSocketPort"].get<long long>());

    program.send("browserstack");
    // The three lines must come in this order: about to connect, the site opened, then connected.
    ASSERT_EQ(program.lineStarting("notification: "), kAbout) << program.output();
    ASSERT_EQ(program.lineStarting("open url: "), "open url: " + kSite) << program.output();
    ASSERT_EQ(program.lineStarting("notification: "), kConnected) << program.output();

    // One port request for the preview and the simple-mode proxy, with the service's key.
    EXPECT_EQ(portRequests(), std::vector<std::string>{"/proxy/port?hostports=127.0.0.1," + preview + ",0,127.0.0.1," +
                                                       std::to_string(port) + ",0&localServer=0&version=4.0&auth_token=K"});
    // The tunnel forwards both to the ports the service gave, with the identity kept private.
    for (int i = 0; i < 2000 && !(sshRuns() == 1 && fs::exists(sshLog / "identity-mode")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls for the fake ssh's records
    ASSERT_EQ(sshRuns(), 1);
    auto argv = argvOf(sshLog / "argv");
    ASSERT_GE(argv.size(), 6u);
    // Only the last six arguments are checked; tail[2], the identity path, is not compared.
    const std::vector<std::string> tail(argv.end() - 6, argv.end());
    EXPECT_EQ(tail[0], "-N");
    EXPECT_EQ(tail[1], "-i");
    // The first port from kPorts forwards to the preview and the second to serverPort, matching
    // the hostports order in the request.
    EXPECT_EQ(tail[3], "-R30001:localhost:" + preview);
    EXPECT_EQ(tail[4], "-R30002:localhost:" + std::to_string(port));
    EXPECT_EQ(tail[5], "vantrel@tunnel.test");
    EXPECT_EQ(readAll(sshLog / "identity-mode"), "600\n");

    // The local endpoint answers the BrowserStack site, and nobody else.
    auto ask = [](std::optional<std::string> origin) {
        http::ClientRequest request("http://127.0.0.1:45691/x");
        if (origin) request.headers.set("Origin", *origin);
        return http::Client::get(request);
    };
    auto site = ask("https://live.browser.test");
    EXPECT_EQ(site.status, 200);
    // The script names the key and only the project's server URL, with the 0 from the request's
    // hostports triples.
    EXPECT_EQ(site.body, "commandLineTunnel('K', ['http://127.0.0.1:" + std::to_string(port) + "'],0);");
    EXPECT_EQ(site.headers.get("Content-Type").value_or(""), "application/javascript");
    EXPECT_EQ(site.headers.get("Access-Control-Allow-Origin").value_or(""), "https://live.browser.test");
    // A missing Origin and a foreign one are both refused with 403, and the key must not appear in
    // their bodies.
    for (const auto& other : {std::optional<std::string>(), std::optional<std::string>("https://evil.test")}) {
        auto refused = ask(other);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body.find('K'), std::string::npos) << refused.body;
    }

    // Chosen again while connected: only the first notification; no second port request or ssh.
    program.send("browserstack");
    // Only the about notification follows; the request and run counts below confirm nothing new
    // was started.
    EXPECT_EQ(program.lineStarting("notification: "), kAbout);
    EXPECT_EQ(portRequests().size(), 1u);
    EXPECT_EQ(sshRuns(), 1);

    // Nothing secret on the program's standard output.
    EXPECT_EQ(program.output().find("T1"), std::string::npos);
    EXPECT_EQ(program.output().find("KEY"), std::string::npos);
    EXPECT_EQ(program.quit(), 0);
}

TEST_F(BrowserstackProgram, RefusedKeyIsAnIssueAndAHighPriorityNotification) {
    // The ssh fixture prints a public-key denial and exits 255; the program is expected to turn
    // that output into the "Permission was denied" wording.
    Harness program(root, environment({{"FAKE_SSH_STDERR", "vantrel@tunnel.test: Permission denied (publickey).\r\n"},
                                       {"FAKE_SSH_EXIT", "255"}}));
    ASSERT_NE(program.lineStarting("listening on "), "");
    program.send("browserstack");
    ASSERT_EQ(program.lineStarting("notification: "), kAbout) << program.output();
    // Connected is still announced first; the ssh failure only appears afterwards as an issue.
    ASSERT_EQ(program.lineStarting("notification: "), kConnected) << program.output();
    EXPECT_EQ(program.lineStarting("issue: warning | Browserstack"),
              "issue: warning | Browserstack | Vantrel failed to communicate with BrowserStack. Permission was denied")
        << program.output();
    // The warning's report raised the program's failure notification.
    EXPECT_NE(program.output().find("notification: Vantrel | Houston, we have a problem!\n"), std::string::npos)
        << program.output();
    EXPECT_EQ(program.quit(), 0);
}

TEST_F(BrowserstackProgram, NoServiceKeyMeansNoEndpointAndNoSsh) {
    // A 404 from the service-by-name lookup means no key for the user, so the program stops after
    // the about notification.
    standIn->force("/v2/getuserservicebyname", Forced::answer(404, R"({"Status":404,"Message":"No such service"})",
                                                              {{"Content-Type", "application/json"}}));
    Harness program(root, environment({{"FAKE_SSH_SLEEP", "60"}}));
    ASSERT_NE(program.lineStarting("listening on "), "");
    program.send("browserstack");
    ASSERT_EQ(program.lineStarting("notification: "), kAbout) << program.output();
    EXPECT_EQ(program.lineStarting("issue: "),
              std::string("issue: warning | Browserstack | ") + BrowserstackTunnelEngine::kSignIn)
        << program.output();
    EXPECT_TRUE(portRequests().empty());
    // No runs file means the ssh fixture was never started.
    EXPECT_FALSE(fs::exists(sshLog / "runs"));
    // The local endpoint must not answer successfully without a key.
    EXPECT_NE(http::Client::get(http::ClientRequest("http://127.0.0.1:45691/x")).status, 200);
    EXPECT_EQ(program.quit(), 0);
}
