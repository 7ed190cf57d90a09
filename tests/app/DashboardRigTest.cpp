// The dashboard's rows over the real delegate, hub, QtShell and preview server (the fixture project
// tests/fixtures/dashboard/site on its fixed port), with doubles for the sheets, opener, editor,
// desktop notifier and the service client, and a manual clock: what a press on each kind of row
// reaches, the rows' notices and favourites (against a scripted client and against the stand-in
// program `vantrel-service-standin`), devices heard on a live socket and their expiry, and the
// activity log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>

#include "app/DelegateFixture.h"
#include "app/DelegateWorkingViewPorts.h"
#include "app/QtShell.h"
#include "platform/MainQueue.h"
#include "platform/TestEnv.h"
#include "platform/Unbuilt.h"
#include "platform/http/WebSocketTestClient.h"
#include "service/VantrelAPI.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/DecorativeViews.h"
#include "ui/ListControllers.h"
#include "ui/ResizeDrag.h"
#include "ui/RowIconButtonCells.h"
#include "ui/StatusBar.h"
#include "ui/TitleStrip.h"
#include "ui/TodoErrorButtonCell.h"
#include "ui/WorkingViewController.h"
#include "ui/settings/SettingsViewController.h"
#include "ui/support/AppImages.h"
#include "ui/support/ImageView.h"
#include "ui/support/TableView.h"

extern char** environ;

using namespace vantrel;
using namespace vantrel::test;
using vantrel::testing::ScopedEnv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDeployStandIn = "Deploy tools: GitHub Pages, FTP and own Amazon S3";

struct RecordingEditor final : Editor {
    std::vector<std::string> opened;
    void openInEditor(const fs::path& file) override { opened.push_back(file.string()); }
};

// The service client's settings for a stand-in at `base` ("http://127.0.0.1:PORT").
ServiceSettings serviceAt(const std::string& base) {
    return ServiceSettings{.apiBaseUrl = base + "/v2",
                           .githubApiUrl = base + "/gh",
                           .portServiceUrl = base + "/proxy/port",
                           .serviceQueueLabel = "io.vantrel.api",
                           .githubQueueLabel = "com.github.api",
                           .githubWebUrl = base,
                           .githubRawUrl = base + "/raw",
                           .accountSiteUrl = base + "/account"};
}

// The service client as the rows meet it: the favourite request and the boilerplate download are
// recorded and answered by the test; everything else would go to a closed local port.
struct ServiceScript {
    std::vector<std::string> calls;
    std::function<void(VantrelAPI::ReplyHandler)> favouriteReply;
};

class ScriptedService final : public OnlineVantrelAPI {
public:
    ScriptedService(VantrelAPIHost& host, ServiceScript& script)
        : OnlineVantrelAPI(host, serviceAt("http://127.0.0.1:9")), script_(script) {}
    void addRemoveFavourite(const ordered_json& args, ReplyHandler handler) override {
        script_.calls.push_back("addRemoveFavourite " + args.value("boilerplateId", ""));
        if (script_.favouriteReply) script_.favouriteReply(std::move(handler));
    }
    void downloadFromGithub(const std::string& url, const Config&, const std::string& boilerplateId) override {
        script_.calls.push_back("downloadFromGithub " + url + " " + boilerplateId);
    }

private:
    ServiceScript& script_;
};

// The real delegate with the real windows and the program's preview server, on a copy of the
// dashboard fixture, opened.
struct DashboardRig : DelegateDoubles {
    std::unique_ptr<QtShell> qtShell;
    std::unique_ptr<DelegateWorkingViewPorts> ports;
    RecordingEditor editor;
    ServiceScript service;
    fs::path site = root / "site";

    DashboardRig() {
        VantrelAPI::setFactory([this](VantrelAPIHost& host) { return std::make_unique<ScriptedService>(host, service); });
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        const auto images = resources;
        qtShell = std::make_unique<QtShell>(QtShell::Resources{
            .imagePath = [images](const std::string& n) { return (images / "images" / (n + ".png")).string(); },
            .termsPath = (images / "Terms.html").string(),
            .projectName = [this] { return delegate->config().snapshot()->projectName.value_or(""); },
            .workingPorts = [this] { return ports.get(); },
            .accountPorts = nullptr,
            .notifications = &center});
        qtShell->mainWindow()->resize(900, 600);
        qtShell->mainWindow()->show();
        shellInUse = qtShell.get();
        const Wiring::Makers program = useProgramMakers();
        wire({program.previewServers, program.engines, editor});
        ports = std::make_unique<DelegateWorkingViewPorts>(*delegate);
        fs::copy(VANTREL_FIXTURES "/dashboard/site", site, fs::copy_options::recursive);
        delegate->applicationDidFinishLaunching();
        delegate->applicationOpenFile(site.string());
        MainQueue::drain();
        // The start-up build pass reports first: its "actualerrors" would take the dashboard back
        // to the issues pane.
        started = dashboard() && MainQueue::runUntil([this] { return dashboard()->statusBar()->code() == "200"; }, 60s);
    }
    bool started = false;
    ~DashboardRig() {
        unwire();  // before the windows go
        VantrelAPI::setFactory(nullptr);
    }
    WorkingViewController* dashboard() const { return qtShell->dashboard(); }
    fs::path project(const fs::path& folder, const std::string& settings) {
        fs::create_directories(folder);
        std::ofstream(folder / "vantrel.json") << settings;
        return folder;
    }
};

BoilerplateTableCellView* rowAt(TableView* table, int row) {
    return qobject_cast<BoilerplateTableCellView*>(table->viewAtRow(row));
}

std::string rowText(TableView* table, int row) {
    auto* cell = rowAt(table, row);
    return cell ? cell->titleAndBody()->text().toStdString() : std::string("<no view>");
}

// What reached the doubles since a mark: opened addresses, edited files, desktop notices, sheets
// and service calls, in that order.
struct Marks {
    size_t opened, edited, notices, sheets, calls;
};

Marks mark(const DashboardRig& rig) {
    return {rig.opener.opened.size(), rig.editor.opened.size(), rig.notifier.notices.size(), rig.sheets.all.size(),
            rig.service.calls.size()};
}

std::vector<std::string> since(const DashboardRig& rig, const Marks& m) {
    std::vector<std::string> seen;
    for (size_t i = m.opened; i < rig.opener.opened.size(); ++i) seen.push_back("open " + rig.opener.opened[i]);
    for (size_t i = m.edited; i < rig.editor.opened.size(); ++i) seen.push_back("edit " + rig.editor.opened[i]);
    for (size_t i = m.notices; i < rig.notifier.notices.size(); ++i)
        seen.push_back("notify " + rig.notifier.notices[i].title + "|" + rig.notifier.notices[i].message);
    for (size_t i = m.sheets; i < rig.sheets.all.size(); ++i) seen.push_back("sheet " + rig.sheets.all[i].messageText);
    for (size_t i = m.calls; i < rig.service.calls.size(); ++i) seen.push_back(rig.service.calls[i]);
    return seen;
}

// `vantrel-service-standin` on a port of its own, stopped with the test.
class StandInProgram {
public:
    explicit StandInProgram(const fs::path& log) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const std::string program = std::string(VANTREL_TEST_BINARY_DIR) + "/vantrel-service-standin";
        const std::string fixtures = VANTREL_FIXTURES "/service";
        const std::string logText = log.string();
        const char* argv[] = {program.c_str(), "--port", "0", "--fixtures", fixtures.c_str(), "--log", logText.c_str(),
                              nullptr};
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string line;  // the sentinel: "listening <port>"
        char c;
        while (rc == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        if (rc != 0) pid_ = -1;
        if (line.rfind("listening ", 0) == 0) port_ = std::stoi(line.substr(10));
    }
    ~StandInProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

std::vector<ordered_json> logLines(const fs::path& log) {
    std::vector<ordered_json> lines;
    std::ifstream in(log);
    std::string text;
    while (std::getline(in, text))
        if (auto j = json::parse(text)) lines.push_back(*j.value);
    return lines;
}

}  // namespace

// Each kind of row pressed on the open project: where the press goes through the delegate.
TEST(dashboard_rig, RowPressesReachTheDelegate) {
    DashboardRig rig;
    ASSERT_TRUE(rig.started);
    const auto file = rig.site / "a.scss";
    std::ofstream(file) << "a{}";

    // "tools" rows that run reach the tool dispatch: its stand-in notes itself, and the built
    // deploy tools check their settings file first, which the fixture lacks: a sheet.
    const std::string kTool = "<the tool dispatch>";
    const std::string kSorry = "notify Sorry...|Not supported in Simple Mode!";
    struct Case {
        std::string type, rowId, boilerplateId, configType;
        bool simple;
        std::optional<long long> debugPort;
        std::string seen;  // "" for nothing
    } cases[] = {
        {"published", "https://x.test/p", "", "vantrel", false, {}, "open https://x.test/p"},
        {"published", "file:///etc/passwd", "", "vantrel", false, {}, ""},
        {"tools", "github", "", "vantrel", false, {}, kTool},
        {"tools", "github", "", "simple", false, {}, kSorry},
        {"tools", "github", "", "Simple", false, {}, kSorry},
        {"tools", "FTP", "", "simple", true, {}, kTool},
        {"tools", "FTP", "", "Simple", true, {}, kTool},  // letter case does not count
        {"error", file.string(), "", "vantrel", false, {}, "edit " + file.string()},
        {"error", "Publish", "", "vantrel", false, {}, ""},
        {"devices", "a b#c", "", "vantrel", false, 8081, "open http://127.0.0.1:8081/client#a%20b%23c"},
        {"devices", "a b#c", "", "vantrel", false, 0, "sheet Please adjust your settings"},
        {"activities", "", "", "vantrel", false, {}, ""},
        {"", "https://x.test/b.zip", "b1", "vantrel", false, {}, "downloadFromGithub https://x.test/b.zip b1"},
    };
    BoilerplateTableCellView row(*rig.ports);
    for (const auto& c : cases) {
        rig.delegate->config().update([&](ConfigValues& v) {
            v.type = c.configType;
            v.remoteDebugPort = c.debugPort;
        });
        row.reset();
        row.setRowType(c.type);
        row.setRowId(c.rowId);
        row.setBoilerplateId(c.boilerplateId);
        row.setAvailableInSimpleMode(c.simple);
        const Marks before = mark(rig);
        row.mouseDown();
        MainQueue::drain();
        const auto seen = since(rig, before);
        const std::string what = c.type + " " + c.rowId + " " + c.configType;
        if (c.seen == kTool) {
            for (const auto& s : seen) EXPECT_EQ(s.rfind("notify", 0), std::string::npos) << what << ": " << s;
            EXPECT_TRUE(Unbuilt::noted(kDeployStandIn) || rig.sheets.all.size() > before.sheets) << what;
        } else {
            EXPECT_EQ(seen, c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen}) << what;
        }
    }
    rig.sheets.endAll();

    // A recent row opens its project.
    const auto blog = rig.project(rig.root / "blog", R"({"projectName":"Blog","type":"vantrel","serverHostname":"127.0.0.1"})");
    std::ofstream(blog / "index.html") << "<p>Blog</p>";
    row.reset();
    row.setRowType("recent");
    row.setRowId(blog.string());
    row.mouseDown();
    MainQueue::drain();
    EXPECT_EQ(rig.delegate->config().snapshot()->projectName, "Blog");
    EXPECT_EQ(rig.qtShell->titleStrip()->title(), "Blog");

    row.resize(300, 80);
    row.setFrameSize(QSize(0, 0));
    EXPECT_EQ(row.size(), QSize(300, 80));
}

// Removing a recent project through its row's button, and the notices of the other row buttons;
// favourites over the scripted client.
TEST(dashboard_rig, RowNoticesAndFavourites) {
    DashboardRig rig;
    ASSERT_TRUE(rig.started);
    auto* dashboard = rig.dashboard();
    std::vector<Notification> seen;
    std::vector<Observation> watch;
    for (const char* name : {"removeRecent", "downloadProject", "deletePublished", "favourite"})
        watch.push_back(rig.center.addObserver(name, [&](const Notification& n) { seen.push_back(n); }));

    const auto other = rig.project(rig.root / "x y" / "site", R"({"projectName":"Other"})");
    for (const auto& folder : rig.recent.list()) rig.recent.remove(folder);
    rig.recent.add(other.string());
    dashboard->wakeUp();
    ASSERT_TRUE(dashboard->recentButton()->isEnabled());
    dashboard->recentClick();
    ASSERT_EQ(dashboard->recentsTableView()->numberOfRows(), 1);
    auto* row = rowAt(dashboard->recentsTableView(), 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->thumbnail()->image(), AppImages::named("recent-placeholder"));
    row->removeRecentButton()->click();
    MainQueue::drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "removeRecent");
    EXPECT_EQ(seen[0].userInfo, (ordered_json{{"removeRecent", "file://" + rig.root.string() + "/x%20y/site"}}));
    EXPECT_EQ(seen[0].sender, row);
    EXPECT_TRUE(rig.recent.list().empty());
    std::ifstream stored(rig.root / "data" / "recent-documents.json");
    std::stringstream text;
    text << stored.rdbuf();
    EXPECT_EQ(text.str().find("x y"), std::string::npos) << text.str();
    EXPECT_TRUE(rig.qtShell->openRecentMenu()->actions().isEmpty()) << "\"Open Recent\" follows";
    EXPECT_FALSE(dashboard->recentButton()->isEnabled());
    EXPECT_TRUE(dashboard->errorButton()->isChecked()) << "the issues pane again";
    EXPECT_FALSE(dashboard->recentsTableView()->isVisible());

    seen.clear();
    BoilerplateTableCellView published(*rig.ports);
    published.setBoilerplateId("p7");
    published.downloadButton()->click();
    published.deletePublishedClick();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].userInfo, (ordered_json{{"downloadProject", "p7"}}));
    EXPECT_EQ(seen[1].userInfo, (ordered_json{{"deletePublished", "p7"}}));
    EXPECT_EQ(seen[1].sender, &published);

    struct Case {
        std::optional<ordered_json> reply;
        std::optional<std::string> error;
        std::string posted;  // the "favourite" notice's user info, "" for none
    } cases[] = {
        {ordered_json{{"Status", 200}, {"Message", "Favourited added"}}, {}, R"({"favourite":"p7"})"},
        {ordered_json{{"Status", 200}, {"Message", "Favourite removed"}}, {}, R"({"unfavourite":"p7"})"},
        {ordered_json{{"Status", 404}, {"Message", "No such boilerplate"}}, {}, ""},
        {std::nullopt, std::string("Could not connect to server"), ""},
    };
    for (const auto& c : cases) {
        seen.clear();
        rig.service.calls.clear();
        rig.service.favouriteReply = [&](VantrelAPI::ReplyHandler done) {
            MainQueue::post([done, c] { done(c.reply, c.error); });
        };
        published.favouriteButton()->click();
        MainQueue::drain();
        EXPECT_EQ(rig.service.calls, std::vector<std::string>{"addRemoveFavourite p7"});
        EXPECT_EQ(seen.empty() ? std::string() : json::dump(seen[0].userInfo), c.posted);
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].name, "favourite");
            EXPECT_EQ(seen[0].sender, nullptr);
        }
    }
    rig.service.calls.clear();
    published.setBoilerplateId("");
    published.favouriteButton()->click();
    MainQueue::drain();
    EXPECT_TRUE(rig.service.calls.empty());
}

// The favourite button on the real service client against the stand-in program: the first press
// adds, the second removes, an unknown boilerplate changes nothing; the token goes in a header.
TEST(dashboard_rig, FavouriteButtonAgainstTheStandInProgram) {
    DashboardRig rig;
    ASSERT_TRUE(rig.started);
    const fs::path log = rig.root / "standin.log";
    StandInProgram standIn(log);
    ASSERT_GT(standIn.port(), 0);
    rig.token.set("T1");
    std::atomic<int> answered{0};
    class Counting final : public OnlineVantrelAPI {
    public:
        Counting(VantrelAPIHost& host, ServiceSettings s, std::atomic<int>& answered)
            : OnlineVantrelAPI(host, std::move(s)), answered_(answered) {}
        void addRemoveFavourite(const ordered_json& args, ReplyHandler handler) override {
            OnlineVantrelAPI::addRemoveFavourite(args, [handler, &answered = answered_](auto reply, auto error) {
                handler(std::move(reply), std::move(error));
                ++answered;
            });
        }

    private:
        std::atomic<int>& answered_;
    };
    const ServiceSettings settings = serviceAt(standIn.url(""));
    VantrelAPI::setFactory([&](VantrelAPIHost& host) { return std::make_unique<Counting>(host, settings, answered); });

    std::vector<std::string> seen;
    Observation watch = rig.center.addObserver("favourite", [&](const Notification& n) { seen.push_back(json::dump(n.userInfo)); });
    BoilerplateTableCellView row(*rig.ports);
    auto press = [&](const std::string& id) {
        row.setBoilerplateId(id);
        const int before = answered.load();
        row.favouriteButton()->click();
        return MainQueue::runUntil([&] { return answered.load() > before; }, 30s);
    };
    ASSERT_TRUE(press("boilerplates/12"));
    ASSERT_TRUE(press("boilerplates/12"));
    ASSERT_TRUE(press("nope"));
    row.setBoilerplateId("");
    row.favouriteButton()->click();
    MainQueue::drain();
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"favourite":"boilerplates/12"})", R"({"unfavourite":"boilerplates/12"})"}));

    std::vector<std::string> targets;
    for (const auto& line : logLines(log)) {
        targets.push_back(line.value("target", ""));
        bool token = false;
        for (const auto& header : line.value("headers", ordered_json::array()))
            if (header.is_array() && header.size() == 2 && header[1] == "T1") token = true;
        EXPECT_TRUE(token) << line.dump();
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"/v2/addremovefavourite?id=boilerplates%2F12",
                                                 "/v2/addremovefavourite?id=boilerplates%2F12",
                                                 "/v2/addremovefavourite?id=nope"}));
}

// A device heard on the preview server's live socket: its row, its press, its expiry on the
// dashboard's 5 s tick (strictly more than 10 s of silence); then the activity log's 49 newest.
TEST(dashboard_rig, DevicesFromALiveSocketAndTheActivityLog) {
    DashboardRig rig;
    ASSERT_TRUE(rig.started);
    auto* dashboard = rig.dashboard();
    ASSERT_TRUE(rig.delegate->httpServer());
    const int port = rig.delegate->httpServer()->listeningPort();
    ASSERT_EQ(port, 7781) << "the fixture's port";
    dashboard->devicesClick();
    EXPECT_FALSE(dashboard->devicesTableView()->isVisible());
    EXPECT_TRUE(dashboard->dottedBox()->isVisible()) << "waiting for devices";

    WebSocketTestClient socket(port, "/vantrel_ws");
    ASSERT_TRUE(socket.connected()) << socket.error().message();
    auto hear = [&](const std::string& message, const std::string& id) {
        socket.send(message);
        return MainQueue::runUntil([&] { return rig.delegate->devices()->count(id) > 0; }, 20s);
    };
    // Ticks come at 5 s, 10 s, 15 s... after the dashboard was made (the clock has not moved).
    rig.timers.advance(4500ms);
    ASSERT_TRUE(hear(R"({"id":"S2","userAgent":"Mozilla/5.0","deviceType":"Phone"})", "S2"));
    rig.timers.advance(500ms);
    MainQueue::drain();
    ASSERT_TRUE(hear(R"({"id":"S1","userAgent":"<img src=x>","deviceType":"Unknown"})", "S1"));
    MainQueue::drain();
    ASSERT_EQ(dashboard->devicesTableView()->numberOfRows(), 2);
    EXPECT_TRUE(dashboard->devicesTableView()->isVisible());
    EXPECT_EQ(rowText(dashboard->devicesTableView(), 0),
              "Device: console\nUserAgent: <img src=x>\nOS: Unknown\nScreen: Unknown\nWindow: Unknown");
    auto* row = rowAt(dashboard->devicesTableView(), 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->thumbnail()->image(), AppImages::named("device-console"));
    rig.delegate->config().update([](ConfigValues& v) { v.remoteDebugPort = 8081; });
    row->mouseDown();
    EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"http://127.0.0.1:8081/client#S1"});

    // At the 15 s tick S1 has been silent 10.0 s and stays; S2 10.5 s and goes.
    rig.timers.advance(10s);
    MainQueue::drain();
    EXPECT_EQ(rig.delegate->devices()->count("S1"), 1u);
    EXPECT_EQ(rig.delegate->devices()->count("S2"), 0u);
    ASSERT_EQ(dashboard->devicesTableView()->numberOfRows(), 1);
    EXPECT_EQ(rowText(dashboard->devicesTableView(), 0).rfind("Device: console\n", 0), 0u);
    rig.timers.advance(5s);
    MainQueue::drain();
    EXPECT_TRUE(rig.delegate->devices()->empty());
    EXPECT_EQ(dashboard->devicesTableView()->numberOfRows(), 0);
    EXPECT_TRUE(dashboard->dottedBox()->isVisible());
    EXPECT_EQ(dashboard->dottedMessage()->text().toStdString(), "Waiting for devices to connect @ " + rig.delegate->projectUrl());

    // 50 activity lines: the 49 newest, newest first, dated by the clock.
    rig.timers.setNow(std::chrono::sys_days(std::chrono::December / 14 / 2026) + 6h);
    dashboard->todosClick();
    for (int i = 0; i < 50; ++i) rig.delegate->updateActivityLog("line " + std::to_string(i));
    MainQueue::drain();
    EXPECT_EQ(dashboard->activitiesTableView()->numberOfRows(), 49);
    EXPECT_EQ(dashboard->activitiesTableView()->viewAtRow(49), nullptr);
    const QString first = ActivitiesTableViewController::workOutAttributedString(rig.delegate->activities()->front()).plain();
    EXPECT_TRUE(first.endsWith("\nline 49")) << first.toStdString();
    if (qEnvironmentVariable("TZ") == "UTC" && QLocale::system().name() == "C") {
        EXPECT_TRUE(first.startsWith("14 Dec 2026 06:00")) << first.toStdString();
    }
}

// The main window around the open dashboard: its title, the grip at the bottom in front of it, the host choice in a band of its own, "Settings..."
// and its way back, the help address of the environment, and a desktop notice on a desktop
// without a notification service.
TEST(dashboard_rig, WindowAroundTheDashboard) {
    DashboardRig rig;
    ASSERT_TRUE(rig.started);
    QMainWindow* window = rig.qtShell->mainWindow();
    WorkingViewController* dashboard = rig.dashboard();
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "Shop - Vantrel");
    EXPECT_EQ(rig.qtShell->titleStrip()->title(), "Shop");

    // The grip: over the dashboard at the window's bottom centre, in front of it.
    ResizeDrag* grip = rig.qtShell->grip();
    ASSERT_TRUE(grip->isVisible());
    const QPoint gripAt = grip->mapTo(window, grip->rect().center());
    EXPECT_EQ(window->childAt(gripAt), grip);
    EXPECT_EQ(grip->mapTo(window, QPoint(0, grip->height())).y(), window->height());
    EXPECT_NEAR(gripAt.x(), window->width() / 2, grip->width() / 2 + 1);
    // The grip reaches the delegate's list size through the shell (the drag itself is ResizeDrag's).
    rig.qtShell->tableSize(500);
    EXPECT_EQ(rig.delegate->tableSizeValue(), std::optional<double>(500));
    window->resize(window->width(), window->height() + 40);
    QApplication::processEvents();
    EXPECT_EQ(grip->mapTo(window, QPoint(0, grip->height())).y(), window->height()) << "the grip follows";

    // The host choice (localhost and the project's 127.0.0.1 at least) has its own band: no pane
    // reaches under it.
    QWidget* hosts = dashboard->simpleMode();
    ASSERT_TRUE(hosts->isVisible());
    for (TableView* table : {dashboard->errorsTableView(), dashboard->todosTableView(), dashboard->activitiesTableView(),
                             dashboard->toolsTableView(), dashboard->recentsTableView(), dashboard->devicesTableView()})
        EXPECT_FALSE(table->geometry().intersects(hosts->geometry())) << table->objectName().toStdString();
    EXPECT_FALSE(dashboard->dottedBox()->geometry().intersects(hosts->geometry()));
    EXPECT_LE(hosts->geometry().bottom(), dashboard->height());
    dashboard->toolsClick();
    QApplication::processEvents();
    const QImage tools = window->grab().toImage();
    tools.save(QString::fromStdString((fs::path(VANTREL_SOURCE_DIR) / "out" / "shots" / "dashboard-tools.png").string()));

    // "Settings..." (Ctrl+,) shows the settings shell with the project's strip; again, the dashboard.
    QAction* settings = rig.qtShell->settingsAction();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->text(), "Settings...");
    EXPECT_EQ(settings->shortcut(), QKeySequence("Ctrl+,"));
    settings->trigger();
    EXPECT_TRUE(qobject_cast<SettingsViewController*>(rig.qtShell->currentScreen()));
    EXPECT_TRUE(rig.qtShell->statusBar()->isVisible()) << "the open project's strip";
    EXPECT_EQ(window->windowTitle(), "Shop - Vantrel");
    EXPECT_TRUE(rig.qtShell->grip()->isVisible());
    settings->trigger();
    EXPECT_EQ(rig.qtShell->currentScreen(), dashboard);
    EXPECT_FALSE(rig.qtShell->statusBar()->isVisible());

    // The help address: the environment's, from the menu and from the title strip's button.
    {
        ScopedEnv help("VANTREL_HELP_URL", "https://docs.example.test");
        const Marks m = mark(rig);
        rig.qtShell->showHelpAction()->trigger();
        rig.qtShell->titleStrip()->helpButton()->click();
        EXPECT_EQ(since(rig, m), (std::vector<std::string>{"open https://docs.example.test",
                                                           "open https://docs.example.test"}));
    }

    // No notification service: the notice shows in the window until it is closed.
    EXPECT_FALSE(rig.qtShell->noticeBar()->isVisible());
    rig.notifier.serviceAbsent = true;
    rig.delegate->showNotification("500", "Houston, we have a problem!", "", 0);
    MainQueue::drain();
    EXPECT_TRUE(rig.qtShell->noticeBar()->isVisible());
    EXPECT_EQ(rig.qtShell->noticeText()->text(), "Vantrel  Houston, we have a problem!");
    rig.qtShell->noticeClose()->click();
    EXPECT_FALSE(rig.qtShell->noticeBar()->isVisible());
}
