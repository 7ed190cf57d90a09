// Starting the preview server and the long-running processes from the delegate, over doubles of
// the server object and the engines, a manual clock and recording sheets and analytics.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/http/HttpTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/http/Server.h"
#include "app/DelegateFixture.h"

using namespace vantrel;
using namespace vantrel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each test starts from a delegate that has finished launching, over doubles whose shell already
// has a dashboard.
struct ServerStart : ::testing::Test, test::DelegateDoubles {
    test::TempFolder folder;
    ServerLog& log = servers;

    void SetUp() override {
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        // With a dashboard present, local-button updates are recorded instead of refused, so tests
        // can check localButtonDisabled.
        shell.dashboardExists = true;
        wire();
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override { unwire(); }  // before the project folder goes
    // Writes the settings into a subfolder of the temporary folder, opens that folder through the
    // delegate and drains the main queue so posted work has run before the test checks; returns
    // the project folder.
    fs::path open(const std::string& name, const std::string& settingsJson) {
        folder.write(name + "/vantrel.json", settingsJson);
        delegate->applicationOpenFile((folder.path() / name).string());
        MainQueue::drain();
        return folder.path() / name;
    }
    // Joins each compile error as "type: exception", so a whole issue compares as one text.
    std::vector<std::string> issueTexts() const {
        std::vector<std::string> out;
        for (const auto& issue : delegate->compileErrors()) out.push_back(issue.type + ": " + issue.exception);
        return out;
    }
    // Keeps only starts, connects and stops from the server log. For example, "start 7790", "proxy
    // connect" and "inspector stop" stay, while "setupEventListener" is dropped.
    std::vector<std::string> startsAndConnects() const {
        std::vector<std::string> out;
        for (const auto& c : log.calls)
            if (c.rfind("start", 0) == 0 || c.find("connect") != std::string::npos || c.find(" stop") != std::string::npos)
                out.push_back(c);
        return out;
    }
};

}  // namespace

TEST_F(ServerStart, FullProjectListensOnItsPortAndWatchesOnce) {
    open("site", R"({"projectName":"Shop","type":"vantrel","serverPort":7790,"serverHostname":"127.0.0.1"})");
    // A vantrel project starts one server on its configured port and connects no proxy.
    EXPECT_EQ(startsAndConnects(), std::vector<std::string>{"start 7790"});
    EXPECT_EQ(log.count("setupEventListener"), 1u);
    EXPECT_EQ(delegate->projectUrl(), "http://127.0.0.1:7790");
    EXPECT_EQ(delegate->socket(), "7790");
    EXPECT_TRUE(delegate->mainServerRunning());
    EXPECT_FALSE(shell.localButtonDisabled);
    ASSERT_FALSE(analytics.entries.empty());
    EXPECT_EQ(analytics.entries.back().name, "Vantrel Server Start");
    EXPECT_EQ(analytics.entries.back().properties, ordered_json({{"Port", 7790}}));
}

TEST_F(ServerStart, AFailedStartIsRetriedOnASystemPortAndTwoFailuresBecomeAPermanentIssue) {
    // The queued failure text is what the first start attempt fails with.
    log.failures = {"Address already in use"};
    open("site", R"({"projectName":"Shop","type":"vantrel","serverPort":7790,"serverHostname":"127.0.0.1"})");
    // After the failed start on 7790 the retry asks for port 0, and the resulting URL shows the
    // port the server double reports (40000); a recovered start raises no issue.
    EXPECT_EQ(startsAndConnects(), (std::vector<std::string>{"start 7790", "start 0"}));
    EXPECT_EQ(delegate->projectUrl(), "http://127.0.0.1:40000");
    EXPECT_TRUE(delegate->compileErrors().empty());
    EXPECT_EQ(log.count("setupEventListener"), 1u) << "once per call, after the first attempt";

    // Two failures make both attempts fail, so the second project gets a permanent issue pointing
    // at its settings file.
    log.failures = {"Address already in use", "Address already in use"};
    open("other", R"({"projectName":"Other","type":"vantrel","serverPort":7790,"serverHostname":""})");
    const auto settings = (folder.path() / "other" / "vantrel.json").string();
    ASSERT_EQ(delegate->compileErrors().size(), 1u);
    const auto& issue = delegate->compileErrors()[0];
    EXPECT_EQ(issue.type, "permanent");
    EXPECT_EQ(issue.filePath, settings);
    EXPECT_EQ(issue.exception,
              "Please check your settings an issue prevented the local server \"localhost\" starting: Address already in "
              "use. More information regarding the setup can be found in the docs... " VANTREL_SERVER_DOCS_URL)
        << "an empty serverHostname names localhost";
    EXPECT_EQ(notifier.notices.back().message, "Houston, we have a problem!");
    EXPECT_TRUE(shell.localButtonDisabled);

    // A later successful start removes it.
    delegate->startUpHttpServers();
    EXPECT_TRUE(delegate->compileErrors().empty());
    EXPECT_FALSE(shell.localButtonDisabled);
}

TEST_F(ServerStart, SimpleModeWithAPartnerRunsBehindTheProxy) {
    open("simple", R"({"projectName":"S","type":"simple","simpleModePartnerServer":"localhost:8080","serverPort":8000,"serverHostname":"127.0.0.1"})");
    // With a partner server the delegate listens on 5555 and connects the proxy; projectUrl still
    // shows the configured 8000, and mainServerRunning is false.
    EXPECT_EQ(startsAndConnects(), (std::vector<std::string>{"start 5555", "proxy connect"}));
    EXPECT_EQ(delegate->alternativeSocketPort(), 5555);
    EXPECT_EQ(delegate->projectUrl(), "http://127.0.0.1:8000");
    EXPECT_FALSE(delegate->mainServerRunning());
    ASSERT_FALSE(analytics.entries.empty());
    EXPECT_EQ(analytics.entries.back().name, "Simple Mode Server Start");
    EXPECT_EQ(analytics.entries.back().properties, ordered_json({{"Partner Server", "localhost:8080"}}));

    // A restart while the proxy runs: it connects again only on its end notice.
    log.calls.clear();
    // A restart while the proxy runs stops it instead of connecting at once; the connect waits for
    // nodeDidTerminate.
    delegate->startUpHttpServers();
    EXPECT_EQ(startsAndConnects(), (std::vector<std::string>{"start 5555", "proxy stop"}));
    delegate->nodeDidTerminate();
    EXPECT_EQ(startsAndConnects(), (std::vector<std::string>{"start 5555", "proxy stop", "proxy connect"}));
    // A stop the delegate asked for brings up no sheet.
    EXPECT_TRUE(sheets.all.empty());

    // Leaving simple mode stops it without a warning.
    log.calls.clear();
    // Switching the type to vantrel: the proxy is stopped, and the plain server on 8000 starts
    // only after the end notice and the drain.
    folder.write("simple/vantrel.json", R"({"projectName":"S","type":"vantrel","serverPort":8000})");
    delegate->startThingsUp();
    delegate->nodeDidTerminate();
    MainQueue::drain();
    EXPECT_EQ(startsAndConnects(), (std::vector<std::string>{"proxy stop", "start 8000"}));
    EXPECT_TRUE(sheets.all.empty());
    EXPECT_TRUE(delegate->compileErrors().empty());
}

TEST_F(ServerStart, AnUnaskedEndOfTheProxyAsksToRestart) {
    open("simple", R"({"projectName":"S","type":"simple","simpleModePartnerServer":"localhost:8080","serverPort":8000})");
    // An end notice with no stop asked for brings up a sheet with OK and Cancel.
    delegate->nodeDidTerminate();
    ASSERT_EQ(sheets.waiting.size(), 1u);
    EXPECT_EQ(sheets.waiting.front().buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // Answering with the second button (Cancel) leaves a warning issue naming both servers.
    sheets.endFront(kAlertFirstButtonReturn + 1);
    MainQueue::drain();
    ASSERT_EQ(issueTexts().size(), 1u);
    EXPECT_EQ(issueTexts()[0], "warning: The local server " + delegate->projectUrl() +
                                   " or partner server localhost:8080 has stopped responding!");
}

TEST_F(ServerStart, InspectorPortGuards) {
    // A remote debug port equal to the server port is refused: the inspector never connects and a
    // warning issue is added.
    open("site", R"({"projectName":"Shop","type":"vantrel","serverPort":8000,"remoteDebugPort":8000})");
    MainQueue::drain();
    EXPECT_EQ(log.count("inspector connect"), 0u);
    EXPECT_EQ(issueTexts(), std::vector<std::string>{"warning: The remote debug server could not be started, either the "
                                                     "local hostname and port are incorrect or the server did not respond!"});

    folder.write("site/vantrel.json", R"({"projectName":"Shop","type":"vantrel","serverPort":8000,"remoteDebugPort":8123})");
    delegate->startThingsUp();
    EXPECT_EQ(log.count("inspector connect"), 1u);
    delegate->startUpHttpServers();  // running: a restart through its end notice
    EXPECT_EQ(log.count("inspector stop"), 1u);
    // nodeTesterDidTerminate is the inspector's end notice; it brings the second connect.
    delegate->nodeTesterDidTerminate();
    EXPECT_EQ(log.count("inspector connect"), 2u);
}

TEST_F(ServerStart, ProgramEnginesWarnWhenNodeCannotStart) {
    // The program's engines, with the double of the server object, and no Node to run: the
    // proxy's start fails with its warning.
    const char* old = std::getenv("VANTREL_NODE");
    // The old value is kept so the guard below can put the environment back as it was.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("VANTREL_NODE", "/nonexistent/node", 1);
    // The destructor restores or removes VANTREL_NODE on every way out of the test, including a
    // failed assertion.
    struct Restore {
        std::optional<std::string> value;
        ~Restore() {
            if (value) ::setenv("VANTREL_NODE", value->c_str(), 1);
            else ::unsetenv("VANTREL_NODE");
        }
    } restore{saved};
    // Rewired with the program's real engines but the doubles for the preview servers and the
    // editor, then launched again.
    wire({fakes.makers().previewServers, useProgramMakers().engines, fakes.makers().editor});
    delegate->applicationDidFinishLaunching();
    open("simple", R"({"projectName":"S","type":"simple","simpleModePartnerServer":"localhost:8080","serverPort":8000,"serverHostname":"127.0.0.1"})");
    MainQueue::drain();
    EXPECT_EQ(issueTexts(), std::vector<std::string>{"warning: The server could not be started http://127.0.0.1:8000, either "
                                                     "the local hostname and port are incorrect or the simple mode partner "
                                                     "server localhost:8080 did not respond!"});
}

// Ten seconds after opening, a marker file is written; after ten more the check removes it and,
// since the double sees no change, shows one error sheet.
TEST_F(ServerStart, FileWatchingSelfTestRunsOncePerRun) {
    const auto site = open("site", R"({"projectName":"Shop","type":"vantrel","serverPort":8000})");
    timers.advance(10s);
    EXPECT_TRUE(fs::exists(site / ".filewatching"));
    timers.advance(10s);  // the double watches nothing: the marker is still there
    EXPECT_FALSE(fs::exists(site / ".filewatching"));
    ASSERT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(sheets.all[0].messageText, "Error watching project directory");
    // A second project opened in the same run gets no marker and no new sheet, and no timer is
    // left pending: the self-test runs once per run.
    const auto other = open("other", R"({"projectName":"Other","type":"vantrel","serverPort":8000})");
    timers.advance(60s);
    EXPECT_FALSE(fs::exists(other / ".filewatching"));
    EXPECT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ServerStart, KeepAliveRequestsTheProxyEveryFifteenSecondsWhileInPartnerMode) {
    // A recording server in the proxy's place.
    struct Hits {
        // Guards count, which the server's connection threads and the test thread share.
        std::mutex mutex;
        std::condition_variable arrived;
        int count = 0;
        bool waitFor(int n) {
            std::unique_lock lock(mutex);
            // Waits up to 20 seconds for at least n requests; returns false on timeout, which
            // fails the EXPECT below.
            return arrived.wait_for(lock, 20s, [&] { return count >= n; });
        }
        int value() {
            std::lock_guard lock(mutex);
            return count;
        }
    } hits;
    struct Counting : http::Connection {
        Hits& hits;
        explicit Counting(Hits& h) : hits(h) {}
        std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request&) override {
            {
                // The count changes under the lock and waiters are woken after it is released.
                std::lock_guard lock(hits.mutex);
                ++hits.count;
            }
            hits.arrived.notify_all();
            return std::make_unique<http::DataReply>("ok");
        }
    };
    http::Server proxy;
    proxy.setConnectionFactory([&] { return std::make_unique<Counting>(hits); });
    proxy.setInterfaces(http::Interfaces::Loopback);
    // Port 0 lets the system choose a free port, read back below and written as the project's
    // serverPort so keep-alive requests reach this server.
    proxy.setPort(0);
    ASSERT_TRUE(proxy.start());
    const int port = proxy.listeningPort();
    open("simple", R"({"projectName":"S","type":"simple","simpleModePartnerServer":"localhost:8080","serverHostname":"127.0.0.1","serverPort":)" +
                       std::to_string(port) + "}");
    EXPECT_EQ(delegate->projectUrl(), "http://127.0.0.1:" + std::to_string(port));
    // Each 15-second advance sends exactly one request: after tick 1 the count is 1, after tick 2
    // it is 2.
    for (int tick = 1; tick <= 2; ++tick) {
        timers.advance(15s);
        // The request runs off the main thread; wait for it to arrive.
        EXPECT_TRUE(hits.waitFor(tick));
        EXPECT_EQ(hits.value(), tick);
    }
    // Leaving partner mode stops the keep-alive: 60 more seconds add no request.
    folder.write("simple/vantrel.json", R"({"projectName":"S","type":"vantrel","serverPort":8000})");
    delegate->startThingsUp();
    timers.advance(60s);
    unwire();  // joins the client: nothing more can arrive
    EXPECT_EQ(hits.value(), 2);
}
