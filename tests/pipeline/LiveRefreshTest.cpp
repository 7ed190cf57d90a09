// Live refresh against a real server on 127.0.0.1 with real WebSocket clients: the script and
// long-poll replies, refreshes reaching every page, the refreshes of build passes, page URLs
// relayed, the upgrade checks, the devices table, and the proxy update received by a recording
// server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>

#include "core/Config.h"
#include "core/Shared.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "WatcherTestSupport.h"
#include "platform/fsevents/FakeEventStream.h"
#include "platform/fsevents/TestQueue.h"
#include "platform/http/HttpTestSupport.h"
#include "platform/http/WebSocketTestClient.h"
#include "core/Regex.h"
#include "platform/http/Server.h"
#include "preview/HTTPDynamicResponse.h"
#include "preview/LiveRefreshHub.h"
#include "preview/LiveRefreshReplies.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Clients ask for the live-refresh socket unless told otherwise.
struct Client : WebSocketTestClient {
    // Without an origin the client sends no Origin header, which the hub accepts, as the relay
    // test's second page shows.
    explicit Client(int port, const std::string& target = "/vantrel_ws", std::optional<std::string> origin = {})
        : WebSocketTestClient(port, target, std::move(origin)) {}
};

// The router's part, as far as live refresh needs it.
class LiveConnection : public http::Connection {
public:
    // Holds only a reference to the hub, so the hub must outlive every connection the server
    // makes.
    explicit LiveConnection(LiveRefreshHub& live) : live_(live) {}
    // The script reply matches the whole target, query included, while the long poll matches the
    // path alone, so "/_vantrel_longpoll?123" still reaches it; "S1" is the session the script
    // test later finds as me='S1'; any other request gets no reply from here.
    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override {
        if (request.target == "/_vantrel_liverefresh") return live_.liveRefreshReplyFor("S1");
        if (request.path() == "/_vantrel_longpoll") return live_.longPollReplyFor();
        return nullptr;
    }
    // The hub decides refusals; the upgrade tests expect 404 for wrong paths and 403 for foreign
    // origins.
    int webSocketRefusal(const http::Request& request) override { return live_.webSocketRefusal(request); }
    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request& request) override {
        return live_.webSocketForURI(request);
    }

private:
    LiveRefreshHub& live_;
};

// Records the targets it is asked for.
class RecordingConnection : public http::Connection {
public:
    // All three references belong to the test, which waits on the condition variable for the
    // recorded targets.
    RecordingConnection(std::mutex& m, std::condition_variable& cv, std::vector<std::string>& seen)
        : m_(m), cv_(cv), seen_(seen) {}
    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override {
        {
            std::lock_guard lock(m_);
            seen_.push_back(request.target);
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once.
        cv_.notify_all();
        // Every request is answered "ok"; only the recorded target matters to the test.
        return std::make_unique<http::DataReply>("ok");
    }

private:
    std::mutex& m_;
    std::condition_variable& cv_;
    std::vector<std::string>& seen_;
};

// The fixture is itself the hub's host, the sender's refresh targets and the sender's host, so
// every callback of the hub and the sender lands in the test and its queue.
class LiveFixture : public ::testing::Test, public LiveRefreshHost, public RefreshTargets, public RefreshSenderHost {
protected:
    // LiveRefreshHost
    Config::Snapshot config() const override { return settings.snapshot(); }
    // The socket is the listening port as text, which the script reply fills into its
    // host-and-port value.
    std::string socket() const override { return std::to_string(server.listeningPort()); }
    // Posted tasks run only when the test runs the queue, which is how the device tests decide
    // when messages are applied.
    void postToMain(std::function<void()> task) override { queue.poster()(std::move(task)); }
    // Text the hub relays goes out through the sender, which is how page URLs reach every open
    // page.
    void relay(const std::string& text) override { sender->sendMessage(text); }
    // A fixed machine address, so the origin test can expect pages served from it to be accepted.
    std::vector<std::string> machineAddresses() const override { return {"10.1.2.3"}; }
    // Taking and releasing the mutex before notifying means a waiter in open that has checked its
    // condition under the lock is already waiting, so the notice cannot fall between its check and
    // its wait.
    void socketsChanged() override {
        { std::lock_guard lock(socketsMutex); }
        socketsChangedCv.notify_all();
    }
    // Counted on whichever thread calls it; the device tests read it only after running the queue
    // on the test thread.
    void devicesChanged() override { ++announcements; }

    // RefreshTargets: the hub's, with a notice once a refresh has set its id and poll URL
    // (they are set after the sockets were sent the message).
    void forEachSocket(const std::function<void(http::WebSocket&)>& fn) const override { live->forEachSocket(fn); }
    // The id is set under the same mutex that refreshAfter waits with, so its condition sees
    // either the old or the new id, never a notice without the change.
    void setGuid(std::string g) override {
        {
            std::lock_guard lock(refreshedMutex);
            live->setGuid(std::move(g));
        }
        refreshed.notify_all();
    }
    void setPollUrl(std::string u) override {
        {
            std::lock_guard lock(refreshedMutex);
            live->setPollUrl(std::move(u));
        }
        refreshed.notify_all();
    }

    // RefreshSenderHost
    std::optional<long long> nodePort() const override { return proxyPort; }
    void setTemplateDefaultLayout(std::string layout) override { settings.setTemplateDefaultLayout(layout); }

    // Order matters: settings before the hub, the hub before the sender (whose refresh targets
    // forward to it), and the server last, because its connections dereference the hub.
    void SetUp() override {
        settings.update([](ConfigValues& v) {
            v.serverHostname = "127.0.0.1";
            v.root = "/nowhere/";
        });
        live = LiveRefreshHub::make(*this);
        // The placeholders are filled per request; the script test expects id, host, session and
        // leader values in this text.
        live->setLiveSocket("id='[GUID]' at='[PROTOCOLANDHOST]' me='[VANDEBUGSESSION]' lead=[LEADER]");
        sender = std::make_unique<RefreshSender>(settings, *this, *this);

        server.setConnectionFactory([this] { return std::make_unique<LiveConnection>(*live); });
        server.setInterfaces(http::Interfaces::Loopback);
        // Port zero lets the system choose; the real port is read once the server has started.
        server.setPort(0);
        ASSERT_TRUE(server.start());
        port = server.listeningPort();
    }
    // The server stops before the sender is released; the hub and other members go with the
    // fixture afterwards.
    void TearDown() override {
        server.stop();
        sender.reset();
    }
    // Waits until `n` sockets are open (their open callbacks have run).
    bool open(size_t n) {
        std::unique_lock lock(socketsMutex);
        return socketsChangedCv.wait_for(lock, std::chrono::seconds(10), [&] { return live->numberOfSockets() == n; });
    }
    // Waits until a refresh after the one with id `previous` has set its id and poll URL
    // (a refresh sets the id first); returns the new id.
    std::string refreshAfter(const std::string& previous, const std::string& url) {
        std::unique_lock lock(refreshedMutex);
        refreshed.wait_for(lock, std::chrono::seconds(10),
                           [&] { return live->guid() != previous && live->pollUrl() == url; });
        return live->guid();
    }
    std::string get(const std::string& target) {
        // Connection: close lets rawExchange read the whole reply until the server closes.
        return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    static std::string body(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

    Config settings;
    std::mutex socketsMutex;
    std::condition_variable socketsChangedCv;
    std::mutex refreshedMutex;
    std::condition_variable refreshed;
    int announcements = 0;
    std::optional<long long> proxyPort;
    fsevents::TestQueue queue;
    std::shared_ptr<LiveRefreshHub> live;
    std::unique_ptr<RefreshSender> sender;
    http::Server server;
    int port = 0;
};

// The whole text matches the pattern.
bool wholly(const std::string& pattern, const std::string& text) {
    auto re = Regex::make("\\A(?:" + pattern + ")\\z");
    return re && re->matches(text);
}

// Five groups of uppercase hexadecimal digits, eight, four, four, four and twelve long, joined by
// dashes.
const std::string kGuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

}  // namespace

// Before any refresh both long-poll values are "(null)", and the script reply is an empty 200 body
// with JSON type and max-age=0, without a nosniff header.
TEST_F(LiveFixture, BeforeAnyRefreshTheRepliesAreEmpty) {
    EXPECT_EQ(body(get("/_vantrel_longpoll?123")), "{ 'pollGuid': '(null)','pollUrl': '(null)'}");
    auto raw = get("/_vantrel_liverefresh");
    EXPECT_EQ(statusOf(raw), 200);
    EXPECT_EQ(body(raw), "");
    EXPECT_NE(raw.find("Content-Type: application/json\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Cache-Control: max-age=0\r\n"), std::string::npos);
    EXPECT_EQ(raw.find("nosniff"), std::string::npos);
}

// Two pages open on the live-refresh socket.
class TwoPages : public LiveFixture {
protected:
    // Asserts inside a helper only end the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void openTwo() {
        a = std::make_unique<Client>(port);
        b = std::make_unique<Client>(port);
        ASSERT_TRUE(a->connected() && b->connected());
        ASSERT_TRUE(open(2));
    }
    // The clients close before the base tear-down stops the server.
    void TearDown() override {
        a.reset();
        b.reset();
        LiveFixture::TearDown();
    }
    std::unique_ptr<Client> a, b;
};

// Empty previous id and URL: the wait ends once the first refresh has set an id and left the poll
// URL empty.
TEST_F(TwoPages, AFullRefreshReachesEveryPageAndTheLongPoll) {
    ASSERT_NO_FATAL_FAILURE(openTwo());
    sender->callTheRefresh();
    EXPECT_EQ(a->receive(), "live");
    EXPECT_EQ(b->receive(), "live");
    std::string first = refreshAfter("", "");
    EXPECT_TRUE(wholly(kGuid, first)) << first;
    EXPECT_EQ(body(get("/_vantrel_longpoll")), "{ 'pollGuid': '" + first + "','pollUrl': ''}");
}

// Passing the first id makes the wait hold until the stylesheet refresh has set a new id as well
// as its URL; each page hears the earlier "live" before the stylesheet path.
TEST_F(TwoPages, AStylesheetRefreshReachesEveryPageWithItsPath) {
    ASSERT_NO_FATAL_FAILURE(openTwo());
    sender->callTheRefresh();
    std::string first = refreshAfter("", "");
    sender->callTheRefreshForCss({{"minRelativePath", "css/site.css"}});
    EXPECT_EQ(a->receive(), "live");
    EXPECT_EQ(a->receive(), "css/site.css");
    EXPECT_EQ(b->receive(), "live");
    EXPECT_EQ(b->receive(), "css/site.css");
    EXPECT_NE(refreshAfter(first, "css/site.css"), first);
    EXPECT_EQ(live->pollUrl(), "css/site.css");
}

// Turning the leader setting off after the refresh shows the script is filled at request time:
// lead=false, the session S1 and the listening port in the host value.
TEST_F(TwoPages, AfterARefreshTheScriptCarriesItsValuesEscaped) {
    ASSERT_NO_FATAL_FAILURE(openTwo());
    sender->callTheRefresh();
    refreshAfter("", "");
    // The script now carries its values, escaped for its string literals.
    settings.update([](ConfigValues& v) { v.followLeader = false; });
    EXPECT_EQ(body(get("/_vantrel_liverefresh")),
              "id='" + live->guid() + "' at='http://127.0.0.1:" + std::to_string(port) + "' me='S1' lead=false");
}

// Build passes over a real project, with the real sender and server: a pass that changed ten
// thousand pages (and a stylesheet) reloads each open page once; a pass that changed only
// stylesheets swaps each stylesheet once, however many of its sources changed.
TEST_F(LiveFixture, APassReloadsEachPageOnceHoweverManyFilesItHandled) {
    TempFolder project;
    // The root ends in "/", as the configured roots elsewhere do.
    const std::string root = project.path().string() + "/";
    std::vector<std::string> changed;
    // Ten thousand pages in folders of a hundred: page i lands in folder i / 100, so folders 0 to
    // 99.
    for (int i = 0; i < 10000; ++i)
        changed.push_back(project.write("pages/" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".html", "<p>x</p>"));
    // Outside every preprocessor location both ask for css/site.css.
    const std::vector<std::string> sheets = {project.write("css/site.css", "h1{}"), project.write("css/site.scss", "h1{}")};
    // The stylesheets join the first pass's changes, so that pass changes pages and styles
    // together.
    changed.insert(changed.end(), sheets.begin(), sheets.end());
    settings.update([&](ConfigValues& v) {
        v.root = root;
        v.type = "vantrel";
    });

    std::vector<fsevents::FakeEventStream*> streams;
    int reports = 0;  // final reports handed to the hub; test thread
    RecordingWatcherHost host;
    host.post = queue.poster();
    // Only reports whose status is not "100" count as final.
    host.report = [&](StatusReport report) { reports += report.status != "100"; };
    ProjectWatcher watcher(ProjectWatcher::Parts{
        .config = settings,
        .host = host,
        .streams = fsevents::FakeEventStream::factory(streams),
        .refresh = sender.get(),
    });

    // The page is open before the watcher starts, so it hears the start-up pass.
    Client page(port);
    ASSERT_TRUE(page.connected());
    ASSERT_TRUE(open(1));
    // What the page hears up to a marker asked for now: with no delay, refreshes go out in the
    // order asked.
    auto heard = [&] {
        // The marker goes out through the same sender, so everything asked before it arrives first
        // and the marker itself is left out.
        sender->refresh("(marker)");
        std::vector<std::string> messages;
        for (auto m = page.receive(); m && *m != "(marker)"; m = page.receive()) messages.push_back(*m);
        return messages;
    };
    // Moving each file's modification time two seconds on makes the files changed; one event with
    // no flags for the folder then starts a pass, and the queue runs until a further final report
    // or two minutes pass.
    auto pass = [&](const std::vector<std::string>& files, const std::string& folder) {
        for (const auto& file : files)
            std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
        const int before = reports;
        streams.back()->inject({{root + folder, 0}});
        return queue.runUntil([&] { return reports > before; }, std::chrono::seconds(120));
    };

    watcher.setupEventListener(settings);
    // The start-up pass ends in the first final report.
    ASSERT_TRUE(queue.runUntil([&] { return reports == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(heard(), std::vector<std::string>{"live"});  // the start-up pass, after its collections

    ASSERT_TRUE(pass(changed, "pages"));
    // Ten thousand pages and a stylesheet give one reload, with no separate stylesheet swap.
    EXPECT_EQ(heard(), std::vector<std::string>{"live"});

    ASSERT_TRUE(pass(sheets, "css"));
    // Two changed sources of one stylesheet give one swap of its path.
    EXPECT_EQ(heard(), std::vector<std::string>{"css/site.css"});
}

// Raw upgrade requests for the live-refresh socket.
class LiveUpgrades : public LiveFixture {
protected:
    void SetUp() override {
        LiveFixture::SetUp();
        self = "http://127.0.0.1:" + std::to_string(port);
    }
    // The origin argument is a whole header line or empty; the reply's status code is returned.
    int upgrade(const std::string& target, const std::string& origin) {
        return statusOf(rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                          "Sec-WebSocket-Version: 13\r\n" + origin + "\r\n"));
    }
    std::string self;
};

TEST_F(LiveUpgrades, OnlyThePlainSocketPathUpgrades) {
    // A query or a trailing slash is enough to make the socket path unknown.
    EXPECT_EQ(upgrade("/vantrel_ws?x=1", ""), 404);
    EXPECT_EQ(upgrade("/vantrel_ws/", ""), 404);
}

TEST_F(LiveUpgrades, UpgradesFromForeignOriginsAreRefused) {
    // The list covers a foreign host, the null origin, our address on another port, a file origin,
    // and a host that only begins with our address; each is tried raw and with a real client.
    for (const char* origin : {"http://evil.example", "null", "http://127.0.0.1:1", "file://", "http://127.0.0.1.evil.example:80"}) {
        EXPECT_EQ(upgrade("/vantrel_ws", std::string("Origin: ") + origin + "\r\n"), 403) << origin;
        EXPECT_FALSE(Client(port, "/vantrel_ws", origin).connected()) << origin;
    }
}

TEST_F(LiveUpgrades, UpgradesFromOurOwnPagesAreAccepted) {
    // Accepted origins include a host name in capitals and the machine address on our port.
    for (std::string origin : {self, std::string("http://LOCALHOST:") + std::to_string(port), std::string("http://10.1.2.3:") + std::to_string(port)}) {
        Client ours(port, "/vantrel_ws", origin);
        EXPECT_TRUE(ours.connected()) << origin;
    }
}

TEST_F(LiveUpgrades, OurPagesUrlsAreRelayedToEveryPage) {
    // Only the first page sends an origin; the second still receives what is relayed.
    Client a(port, "/vantrel_ws", self), b(port);
    ASSERT_TRUE(open(2));
    a.send("javascript:x");                        // not a page URL: goes nowhere
    a.send("http://evil.example/page");            // not one of ours
    a.send(self + "/about");
    // The URL of our own page is the first thing either page hears, so the two earlier messages
    // were not relayed.
    EXPECT_EQ(a.receive(), self + "/about");
    EXPECT_EQ(b.receive(), self + "/about");
    EXPECT_EQ(live->pollUrl(), self + "/about");
}

// A page whose device messages are delivered on the main queue, one task each.
class LiveDevicesTable : public LiveFixture {
protected:
    // The page is open before each test begins.
    void SetUp() override {
        LiveFixture::SetUp();
        page = std::make_unique<Client>(port);
        ASSERT_TRUE(open(1));
    }
    void TearDown() override {
        page.reset();
        LiveFixture::TearDown();
    }
    // Each device message posts one task; wait for it and run it.
    void deliver(const std::string& text) {
        page->send(text);
        ASSERT_TRUE(queue.waitPosted());
        queue.runAll();
    }
    void addUnknownDevice() {
        // A device type of "Unknown" makes the stored device a console, as the next test checks.
        ASSERT_NO_FATAL_FAILURE(deliver(R"({"id":"S1","userAgent":"UA","deviceType":"Unknown","window":"800x600"})"));
        ASSERT_EQ(live->devices().table()->count("S1"), 1u);
    }
    std::unique_ptr<Client> page;
};

TEST_F(LiveDevicesTable, AnUnknownDeviceIsStoredAsAConsoleAndAnnounced) {
    ASSERT_NO_FATAL_FAILURE(addUnknownDevice());
    auto device = live->devices().table()->at("S1");
    EXPECT_EQ(device.deviceType(), "console");
    EXPECT_EQ(device.screen(), "Unknown");
    EXPECT_EQ(device.image(), "device-console");
    EXPECT_EQ(announcements, 1);
}

TEST_F(LiveDevicesTable, TheSameMessageAgainIsNotAnnounced) {
    ASSERT_NO_FATAL_FAILURE(addUnknownDevice());
    ASSERT_NO_FATAL_FAILURE(deliver(R"({"id":"S1","userAgent":"UA","deviceType":"Unknown","window":"800x600"})"));
    // Sending the same description again leaves the count at one.
    EXPECT_EQ(announcements, 1);  // only its time moved
}

TEST_F(LiveDevicesTable, ANewWindowIsAnnouncedAndChangesNothingElse) {
    ASSERT_NO_FATAL_FAILURE(addUnknownDevice());
    // The message has no device type, yet the stored console type stays.
    ASSERT_NO_FATAL_FAILURE(deliver(R"({"id":"S1","userAgent":"UA","window":"1024x768"})"));
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(live->devices().table()->at("S1").window(), "1024x768");
    EXPECT_EQ(live->devices().table()->at("S1").deviceType(), "console");  // nothing else of the stored device changes
}

TEST_F(LiveDevicesTable, AMessageWithoutAUserAgentRemovesTheDeviceAndIsNotRelayed) {
    ASSERT_NO_FATAL_FAILURE(addUnknownDevice());
    // The key differs in case from userAgent, so the message carries no user agent and removes the
    // device, which counts as a second announcement.
    ASSERT_NO_FATAL_FAILURE(deliver(R"({"id":"S1","UserAgent":"x"})"));  // a device message without a user agent
    EXPECT_EQ(live->devices().table()->count("S1"), 0u);
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(live->pollUrl(), "");  // and nothing was relayed
}

// Device messages sent one after another, applied together: what waits for the main queue
// amounts to what the messages one by one would have made of the table.
TEST_F(LiveDevicesTable, MessagesThatWaitTogetherLeaveWhatEachInTurnWould) {
    struct Case {
        std::vector<std::string> messages;
        std::optional<std::string> ua, window;  // S1 afterwards; none: not in the table
        const char* why;
    };
    const Case cases[] = {
        {{R"({"id":"S1","userAgent":"A","window":"1x1"})", R"({"id":"S1","userAgent":"B","window":"2x2"})"}, "A", "2x2",
         "a later description moves only the window (and the time)"},
        {{R"({"id":"S1","userAgent":"A"})", R"({"id":"S1","userAgent":""})"}, std::nullopt, std::nullopt,
         "described, then gone"},
        {{R"({"id":"S1","userAgent":"A"})", R"({"id":"S1","userAgent":""})", R"({"id":"S1","userAgent":"C","window":"3x3"})"},
         "C", "3x3", "gone, then back as a new device"},
    };
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    for (const auto& c : cases) {
        live->devices().clear();
        for (const auto& m : c.messages) page->send(m);
        // The page's own address after them: relayed back once the socket handled them all.
        page->send(self + "/" + c.why[0]);
        ASSERT_EQ(page->receive(), self + "/" + c.why[0]);
        queue.runAll();
        auto table = live->devices().table();
        // A case with no user agent expected means S1 must be absent.
        ASSERT_EQ(table->count("S1"), c.ua ? 1u : 0u) << c.why;
        if (!c.ua) continue;
        EXPECT_EQ(table->at("S1").ua(), *c.ua) << c.why;
        EXPECT_EQ(table->at("S1").window(), *c.window) << c.why;
    }
}

TEST_F(LiveDevicesTable, OneSocketDescribesAFewDevicesAndNoLongMessages) {
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    // Fifty devices from one socket, then one whose user agent alone is kDeviceMessageBytes long,
    // then a page URL that marks the end.
    for (int i = 0; i < 50; ++i) page->send(R"({"id":"D)" + std::to_string(i) + R"(","userAgent":"UA"})");
    page->send(R"({"id":"long","userAgent":")" + std::string(LiveRefreshHub::kDeviceMessageBytes, 'x') + R"("})");
    page->send(self + "/done");
    ASSERT_EQ(page->receive(), self + "/done");
    queue.runAll();
    auto table = live->devices().table();
    // The table holds exactly the per-socket bound, keeping the first devices and not the long
    // one.
    EXPECT_EQ(table->size(), LiveRefreshHub::kDevicesPerSocket);
    EXPECT_EQ(table->count("D0"), 1u) << "the first ones are kept";
    EXPECT_EQ(table->count("long"), 0u);
    EXPECT_EQ(announcements, 1) << "one batch, one announcement";

    // A device that goes frees its place for another of the same page.
    page->send(R"({"id":"D0","userAgent":""})");
    // One going and one coming leaves the table at its bound.
    page->send(R"({"id":"D9","userAgent":"UA"})");
    page->send(self + "/again");
    ASSERT_EQ(page->receive(), self + "/again");
    queue.runAll();
    table = live->devices().table();
    EXPECT_EQ(table->count("D0"), 0u);
    EXPECT_EQ(table->count("D9"), 1u);
    EXPECT_EQ(table->size(), LiveRefreshHub::kDevicesPerSocket);
}

// A batch twenty over the overall bound fills the table to kDevicesInAll with the first ones kept
// and tells the observer once.
TEST(LiveRefreshDevices, TheTableTakesItsBoundAndNoMore) {
    struct Observer : DevicesObserver {
        void devicesChanged() override { ++told; }
        int told = 0;
    } observer;
    LiveDevices devices(observer);
    auto now = std::chrono::system_clock::now();
    auto device = [&](const std::string& id, const std::string& ua) {
        // The device is built from a message and then given its user agent, so an empty one turns
        // it into a removal.
        Device d = *LiveDevices::deviceFromMessage(*json::parse(R"({"id":")" + id + R"(","userAgent":"x"})").value, now);
        d.setUa(ua);
        return d;
    };
    std::vector<Device> batch;
    for (size_t i = 0; i < LiveDevices::kDevicesInAll + 20; ++i) batch.push_back(device("N" + std::to_string(i), "UA"));
    devices.receive(batch);
    EXPECT_EQ(devices.table()->size(), LiveDevices::kDevicesInAll);
    EXPECT_EQ(devices.table()->count("N0"), 1u);
    EXPECT_EQ(observer.told, 1);
    // Full: a new device waits for a place; one that goes makes it.
    devices.receive(device("late", "UA"));
    EXPECT_EQ(devices.table()->count("late"), 0u);
    // In one batch the removal comes first, so the freed place takes the late device; the observer
    // is told a second time.
    devices.receive(std::vector<Device>{device("N0", ""), device("late", "UA")});
    EXPECT_EQ(devices.table()->count("late"), 1u);
    EXPECT_EQ(devices.table()->size(), LiveDevices::kDevicesInAll);
    EXPECT_EQ(observer.told, 2);
}

TEST(LiveRefreshDevices, MessagesThatDescribeNoDeviceChangeNothing) {
    auto now = std::chrono::system_clock::now();
    // No id, an id that is a number, and an empty id each describe no device.
    for (const char* text : {R"({"userAgent":"UA"})", R"({"id":7,"userAgent":"UA"})", R"({"id":""})"}) {
        auto parsed = json::parse(text);
        EXPECT_FALSE(LiveDevices::deviceFromMessage(*parsed.value, now)) << text;
    }
}

TEST(LiveRefreshDevices, ValuesThatAreNoTextCountAsAbsent) {
    auto parsed = json::parse(R"({"id":"S2","userAgent":"UA","deviceType":5,"window":["x"]})");
    auto device = LiveDevices::deviceFromMessage(*parsed.value, std::chrono::system_clock::now());
    ASSERT_TRUE(device);
    // A number for the type and a list for the window both fall back to "Unknown".
    EXPECT_EQ(device->deviceType(), "Unknown");  // non-text values count as absent
    EXPECT_EQ(device->window(), "Unknown");
}

TEST(LiveRefreshDevices, RemovingADeviceThatIsNotThereChangesNothing) {
    auto parsed = json::parse(R"({"id":"S2","userAgent":"UA"})");
    auto device = LiveDevices::deviceFromMessage(*parsed.value, std::chrono::system_clock::now());
    ASSERT_TRUE(device);
    DeviceTable table;
    // applyDevice reports whether the table changed; a removal of an absent id reports false.
    EXPECT_FALSE(LiveDevices::applyDevice(table, [&] {
        Device d = *device;
        d.setUa("");
        return d;
    }()));  // removing what is not there changes nothing
}

TEST_F(LiveFixture, TheSimpleModeProxyIsToldOfEveryRefresh) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> seen;
    http::Server proxy;
    proxy.setConnectionFactory([&] { return std::make_unique<RecordingConnection>(m, cv, seen); });
    proxy.setInterfaces(http::Interfaces::Loopback);
    proxy.setPort(0);
    ASSERT_TRUE(proxy.start());
    // The sender asks nodePort, which now returns the recording server's port, so updates go
    // there.
    proxyPort = proxy.listeningPort();
    settings.update([](ConfigValues& v) {
        v.type = "simple";
        v.simpleModePartnerServer = "http://127.0.0.1:9";
        // At ten thousand the reload setting gives no delay, so both refreshes are sent in the
        // order asked.
        v.reload = 10000;  // out of range: no delay
    });
    sender->refresh("css/a.min.css");
    sender->refresh("");
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() == 2; }));
    // Each update names a new id and the URL; the empty URL still appears as an empty value.
    EXPECT_TRUE(wholly("/_vantrel_update\\?guid=" + kGuid + "&url=css/a\\.min\\.css", seen[0])) << seen[0];
    EXPECT_TRUE(wholly("/_vantrel_update\\?guid=" + kGuid + "&url=", seen[1])) << seen[1];
    proxy.stop();
}

TEST(RefreshSenderRules, TheDelayIsTheReloadSettingBelowTenSeconds) {
    struct Case {
        std::optional<long long> reload;
        long long ms;
    } cases[] = {{std::nullopt, 0}, {0, 0}, {-5, 0}, {1, 1}, {250, 250}, {9999, 9999}, {10000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RefreshSender::delayFor(c.reload).count(), c.ms) << c.reload.value_or(-999);
}

TEST(RefreshSenderRules, UrlsArePercentEncodedByteByByte) {
    // The slash is kept; the space, ampersand, equals, hash, question mark and plus are encoded,
    // and each of the two bytes of the accented letter becomes its own %XX.
    EXPECT_EQ(RefreshSender::urlEncodeUsingEncoding("css/a b&c=d#e?\xC3\xA9+"), "css/a%20b%26c%3Dd%23e%3F%C3%A9%2B");
}

TEST(RefreshSenderRules, EveryNewIdDiffers) {
    // Two calls in a row give different ids.
    EXPECT_NE(RefreshSender::newGuid(), RefreshSender::newGuid());
}

TEST(LiveRefreshScript, PlaceholdersAreFilledAndEscaped) {
    ConfigValues config;
    config.serverHostname = "host'</script>";
    config.remoteDebugPort = 9222;
    const std::string script = "[HOSTNAME]|[PROTOCOLANDHOST]|[PORT]|[REMOTEDEBUGPORT]|[VANDEBUGSESSION]";
    EXPECT_EQ(liveRefreshContent({script, "G", "80", "s'1"}, config),
              "host\\'\\u003C/script\\u003E|http://host\\'\\u003C/script\\u003E|80|9222|s\\'1");
    EXPECT_EQ(liveRefreshContent({script, "G", "7774", "x"}, config),
              "host\\'\\u003C/script\\u003E|http://host\\'\\u003C/script\\u003E:7774|7774|9222|x");
    EXPECT_EQ(liveRefreshContent({script, "", "7774", "x"}, config), "");  // before the first refresh
}

// An empty id reads "(null)"; the URL reads "(null)" only when both are empty; quotes and
// backslashes in the URL are escaped.
TEST(LiveRefreshScript, TheLongPollAnswerNamesTheIdAndUrlOrNull) {
    const struct Case {
        const char* guid;
        const char* url;
        const char* answer;
    } cases[] = {
        {"G", "a'b\\c", "{ 'pollGuid': 'G','pollUrl': 'a\\'b\\\\c'}"},
        {"", "", "{ 'pollGuid': '(null)','pollUrl': '(null)'}"},
        {"", "http://x/", "{ 'pollGuid': '(null)','pollUrl': 'http://x/'}"},
        {"G", "", "{ 'pollGuid': 'G','pollUrl': ''}"},
    };
    for (const auto& c : cases) EXPECT_EQ(longPollContent(c.guid, c.url), c.answer) << c.guid << "|" << c.url;
}
