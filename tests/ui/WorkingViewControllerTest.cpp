// The project dashboard over a recording double of its ports, offscreen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

#include "RecordingWorkingPorts.h"
#include "UiShots.h"
#include "platform/MainQueue.h"
#include "qr/QRTestSupport.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/DecorativeViews.h"
#include "ui/HoverButtonCells.h"
#include "ui/ListControllers.h"
#include "ui/StatusBar.h"
#include "ui/TodoErrorButtonCell.h"
#include "ui/WorkingViewController.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/ImageView.h"
#include "ui/support/TableView.h"
#include "ui/support/TextMeasure.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// This is the dotted-box message the issues pane shows when it has nothing to list.
constexpr const char* kNoIssues = "There are no issues or activity logs to display";

// Members are initialised in declaration order, so the loop queue is installed before SetUp builds
// the view. SetUp shows the view and processes events, so visibility checks reflect real widget
// state.
struct Dashboard : ::testing::Test {
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    RecordingWorkingPorts ports;
    ManualTimers stripTimers;
    QTemporaryDir tmp;
    std::unique_ptr<WorkingViewController> view;

    void SetUp() override {
        view = std::make_unique<WorkingViewController>(ports, stripTimers);
        view->resize(900, 600);
        view->show();
        view->wakeUp();
        QApplication::processEvents();
    }
    // The view is destroyed while the queue is still installed, and only then is the queue
    // removed.
    void TearDown() override {
        view.reset();
        MainQueue::install(nullptr);
    }
    fs::path dir() const { return fs::path(tmp.path().toStdString()); }

    // An "actualerrors" notice as the hub posts it: the list as a shared snapshot.
    void postErrors(std::vector<CompileResult> list) {
        // The list is wrapped in a shared_ptr to a const vector. draining the queue delivers the
        // notice before the test goes on.
        ports.centre.post(Notification{"actualerrors", nullptr, nullptr,
                                       std::make_shared<const std::vector<CompileResult>>(std::move(list))});
        MainQueue::drain();
    }
    std::string rowText(TableView* table, int row) {
        auto* cell = qobject_cast<BoilerplateTableCellView*>(table->viewAtRow(row));
        // A missing view, or a view of another kind, shows up as "<no view>" in a failed assertion
        // instead of a null dereference.
        return cell ? cell->titleAndBody()->text().toStdString() : std::string("<no view>");
    }
    BoilerplateTableCellView* cell(TableView* table, int row) {
        return qobject_cast<BoilerplateTableCellView*>(table->viewAtRow(row));
    }
    // The visible list (or "dotted: <message>"), the heading and the strip.
    std::string pane() {
        std::string shown;
        // The names are matched by position to view->tables(), so they assume its order and at
        // most six tables.
        const char* names[] = {"errors", "todos", "activities", "tools", "recents", "devices"};
        auto tables = view->tables();
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i]->isVisible()) shown += std::string(shown.empty() ? "" : "+") + names[i];
        // The dotted box can show alongside a table, which is why it is joined with "+" like the
        // table names.
        if (view->dottedBox()->isVisible()) shown += (shown.empty() ? "" : "+") + ("dotted: " + view->dottedMessage()->text().toStdString());
        std::string heading = view->blueBox()->isVisible() ? view->blueBoxText()->text().toStdString() : "-";
        return shown + " | " + heading + " | " + (view->statusBar()->isVisible() ? "strip" : "no strip");
    }
    fs::path project(const std::string& name, const std::string& settings) {
        const auto folder = dir() / name;
        fs::create_directories(folder);
        // An empty settings string leaves the folder with no vantrel.json at all.
        if (!settings.empty()) std::ofstream(folder / "vantrel.json") << settings;
        return folder;
    }
};

// The device gets a fixed type and image, and "Unknown" for OS, screen and window, so its row text
// is predictable.
Device device(const std::string& id, const std::string& ua, Device::Time added) {
    Device d;
    d.setSessionId(id);
    d.setUa(ua);
    d.setAdded(added);
    d.setDeviceType("Desktop");
    d.setImage("device-desktop");
    // The loop walks pointers to three setters and applies the same value through each one.
    for (auto set : {&Device::setOs, &Device::setScreen, &Device::setWindow}) (d.*set)("Unknown");
    return d;
}

}  // namespace

TEST_F(Dashboard, WakeAndPanes) {
    // Right after waking, the issues pane shows its dotted message and the status strip, with no
    // heading.
    EXPECT_EQ(pane(), std::string("dotted: ") + kNoIssues + " | - | strip");
    EXPECT_FALSE(view->recentButton()->isEnabled());
    EXPECT_FALSE(view->recentButton()->isOn());
    EXPECT_EQ(view->errorButton()->text(), "Issues");
    EXPECT_EQ(view->openButton()->toolTip(), "Open an existing or create a new project");
    EXPECT_EQ(view->todoButton()->toolTip(), "View your project to-dos");

    // Each case gives a click, the button it should check, the expected pane string and a
    // screenshot name.
    struct Case {
        std::function<void()> click;
        QAbstractButton* button;
        std::string pane;
        const char* shot;
    } cases[] = {
        {[&] { view->todosClick(); }, view->todoButton(),
         "dotted: You have no to-dos that require your attention. | To-do or not to-do, that is the question... | no strip",
         "todos"},
        {[&] { view->toolsClick(); }, view->toolsButton(), "tools | Available tools... | no strip", "tools"},
        {[&] { view->devicesClick(); }, view->devicesButton(),
         "dotted: Waiting for devices to connect @ http://127.0.0.1:7781/ | Debug all the devices... | no strip",
         "devices"},
        {[&] { view->recentClick(); }, view->recentButton(), "recents | Switch to a recent project... | no strip",
         "recent"},
        {[&] { view->errorsClick(); }, view->errorButton(), std::string("dotted: ") + kNoIssues + " | - | strip",
         "issues"},
    };
    // After each click exactly one of the five pane buttons may be checked, and it must be the
    // clicked one.
    for (const auto& c : cases) {
        c.click();
        EXPECT_EQ(pane(), c.pane);
        int on = 0;
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{view->todoButton(), view->errorButton(), view->recentButton(),
                                                     view->toolsButton(), view->devicesButton()})
            on += b->isChecked() ? 1 : 0;
        EXPECT_TRUE(c.button->isChecked());
        EXPECT_EQ(on, 1);
        // Events are processed before the grab so the screenshot shows the new pane fully laid
        // out.
        QApplication::processEvents();
        const auto folder = fs::path(VANTREL_SOURCE_DIR) / "out" / "shots" / "dashboard";
        fs::create_directories(folder);
        grabImage(view.get()).save(QString::fromStdString((folder / ("pane-" + std::string(c.shot) + ".png")).string()));
    }
    view->toolsClick();
    std::vector<std::string> tools;
    for (const auto& t : view->toolsModel().tools()) tools.push_back(t.name);
    EXPECT_EQ(tools, (std::vector<std::string>{"exportHtml", "FTP", "github", "s3"}));
    EXPECT_EQ(rowText(view->toolsTableView(), 0), "Convert to HTML\nExport your project to static HTML");
    view->devicesClick();
    EXPECT_TRUE(view->qrCodeBox()->isVisible());
    // deselectButtons also hides the QR box that the devices pane showed.
    view->deselectButtons();
    EXPECT_FALSE(view->qrCodeBox()->isVisible());
}

TEST_F(Dashboard, HubNoticesAndTheIssuesPane) {
    // These four posts are checked without draining, so the handlers have already run when post
    // returns.
    ports.centre.post("errors", {{"errors", "1"}});
    ports.centre.post("todos", {{"todos", "3"}});
    ports.centre.post("statusbar", {{"status", "500"}, {"percentage", "0"}});
    ports.centre.post("projectname", {{"projectname", "<b>Shop</b>"}});
    EXPECT_EQ(view->errorButtonCell()->number(), "1");
    EXPECT_EQ(view->todoButtonCell()->number(), "3");
    EXPECT_EQ(view->statusBar()->code(), "500");
    EXPECT_EQ(view->projectName()->text(), "<b>Shop</b>");
    // Plain-text format keeps the "<b>" markup literal.
    EXPECT_EQ(view->projectName()->textFormat(), Qt::PlainText);

    view->toolsClick();
    // An errors list arrives while the tools pane is open and switches to the issues pane. The row
    // title is the file name only, and the newline and tab in the message become spaces.
    postErrors({CompileResult{.filePath = "/p/a.scss", .exception = "line1\nline2\tx", .type = "sass"}});
    EXPECT_EQ(pane(), "errors | - | strip");
    EXPECT_FALSE(view->toolsButton()->isChecked());
    EXPECT_TRUE(view->errorButton()->isChecked());
    ASSERT_EQ(view->errorsTableView()->numberOfRows(), 1);
    EXPECT_EQ(rowText(view->errorsTableView(), 0), "a.scss\nline1 line2 x");

    // An activity while the to-do pane shows reloads the activity list only.
    view->todosClick();
    const std::string before = pane();
    ports.addActivity("Compiled a.scss", ports.clock.now());
    MainQueue::drain();
    EXPECT_EQ(pane(), before);
    EXPECT_EQ(view->activitiesTableView()->numberOfRows(), 1);

    // A notice without its list, with a value of another kind, or with a null list changes nothing.
    for (const std::any& payload : {std::any(), std::any(std::string("x")),
                                    std::any(std::vector<CompileResult>{CompileResult{}}), std::any(IssueList())}) {
        ports.centre.post(Notification{"actualerrors", nullptr, nullptr, payload});
        MainQueue::drain();
        EXPECT_EQ(pane(), before);
    }
    // No issues and a log: the activity list shows on the issues pane.
    postErrors({});
    EXPECT_EQ(pane(), "activities | - | strip");
}

TEST_F(Dashboard, IssueRowsNamesTargetsAndHeights) {
    const auto a = dir() / "a.scss", b = dir() / "_b.scss", c = dir() / "c.scss";
    // The three files really exist on disk, so they pass the existence check for editor targets.
    for (const auto& f : {a, b, c}) std::ofstream(f) << "x";
    postErrors({
        CompileResult{.filePath = a.string(), .importFilePath = b.string(), .clickThruFilePath = c.string(),
                      .exception = "m"},
        CompileResult{.filePath = a.string(), .importFilePath = b.string(), .exception = "m"},
        CompileResult{.title = "Missing layout", .filePath = a.string(), .exception = "m"},
        CompileResult{.filePath = a.string(), .exception = ""},
    });
    ASSERT_EQ(view->errorsTableView()->numberOfRows(), 4);
    // A row with an import path is titled with the imported file's name, not the compiled file's.
    EXPECT_EQ(rowText(view->errorsTableView(), 0), "_b.scss\nm");
    cell(view->errorsTableView(), 0)->mouseDown();
    cell(view->errorsTableView(), 1)->mouseDown();
    EXPECT_EQ(rowText(view->errorsTableView(), 2), "Missing layout\nm");
    // A click opens the click-through path when one is set (row 0 opens c). Otherwise it opens
    // filePath, not the import path (row 1 opens a).
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"openInEditor " + c.string(), "openInEditor " + a.string()}));
    const qreal width = view->errorsTableView()->rowWidth();
    const qreal title = TextMeasure::height("a.scss", helveticaBold(14), width - 100);
    // With an empty message, the row height is the bold 14 pt title height at width minus 100,
    // plus 55, give or take half a pixel.
    EXPECT_NEAR(view->errorsTableView()->rowHeight(3), title + 55, 0.5);
}

TEST_F(Dashboard, PublishGate) {
    // A list holding only the "Publish" warning does not block publishing, so the click goes
    // straight to uploadClick.
    ports.errors = {CompileResult{.filePath = "Publish", .exception = "earlier", .type = "warning"}};
    view->publishClick();
    EXPECT_EQ(ports.calls, std::vector<std::string>{"uploadClick"});
    ports.calls.clear();
    ports.errors.push_back(CompileResult{.filePath = "/p/a.scss", .exception = "broken"});
    // With a real error present, each click reports status 500 and records a report instead of
    // uploading. Two clicks give two reports.
    view->publishClick();
    view->publishClick();
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"updateStatusBar 500", "updateStatusBar 500"}));
    ASSERT_EQ(ports.reports.size(), 2u);
    const auto& report = ports.reports[0];
    ASSERT_EQ(report.compileErrors.size(), 1u);
    EXPECT_EQ(report.compileErrors[0].exception, "Please fix the issues, before you attempt to publish.");
    EXPECT_EQ(report.compileErrors[0].type, "warning");
    EXPECT_EQ(report.compileErrors[0].filePath, "Publish");
    // The report carries only the new gate warning, with "Publish" as its processed path. The
    // earlier warning is not copied into it.
    EXPECT_EQ(report.processedPaths, std::vector<std::string>{"Publish"})
        << "the hub replaces the earlier gate warning: one, not two";
}

TEST_F(Dashboard, RowDispatch) {
    const auto file = dir() / "a.scss";
    std::ofstream(file) << "x";
    const auto script = dir() / "run.sh";
    std::ofstream(script) << "#!/bin/sh";
    // The script is made executable so it is one of the rejected editor targets, together with a
    // .desktop entry, a missing file and a folder.
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    const auto entry = dir() / "x.desktop";
    std::ofstream(entry) << "[Desktop Entry]";

    struct Case {
        std::string type, rowId, boilerplateId, configType;
        bool simple;
        std::optional<long long> debugPort;
        std::string call;  // "" for none
    } cases[] = {
        {"recent", "/p/site", "", "vantrel", false, {}, "droppedFolder /p/site"},
        {"published", "https://x.test/p", "", "vantrel", false, {}, "openUrl https://x.test/p"},
        {"published", "file:///etc/passwd", "", "vantrel", false, {}, ""},
        {"published", "javascript:alert(1)", "", "vantrel", false, {}, ""},
        {"tools", "github", "", "vantrel", false, {}, "actionTheTool github"},
        {"tools", "github", "", "simple", false, {}, "showNotification 500|Not supported in Simple Mode!|Sorry...|1"},
        {"tools", "github", "", "Simple", false, {}, "showNotification 500|Not supported in Simple Mode!|Sorry...|1"},
        {"tools", "FTP", "", "simple", true, {}, "actionTheTool FTP"},
        {"tools", "FTP", "", "Simple", true, {}, "actionTheTool FTP"},  // letter case does not count
        {"error", file.string(), "", "vantrel", false, {}, "openInEditor " + file.string()},
        {"todo", file.string(), "", "vantrel", false, {}, "openInEditor " + file.string()},
        {"error", "Publish", "", "vantrel", false, {}, ""},
        {"error", (dir() / "gone.scss").string(), "", "vantrel", false, {}, ""},
        {"error", script.string(), "", "vantrel", false, {}, ""},
        {"error", entry.string(), "", "vantrel", false, {}, ""},
        {"error", dir().string(), "", "vantrel", false, {}, ""},
        {"devices", "a b#c", "", "vantrel", false, 8081, "openUrl http://127.0.0.1:8081/client#a%20b%23c"},
        {"devices", "a", "", "vantrel", false, 0, "deviceWarning"},
        {"devices", "a", "", "vantrel", false, {}, "deviceWarning"},
        {"activities", "", "", "vantrel", false, {}, ""},
        {"", "https://x.test/b.zip", "b1", "vantrel", false, {}, "chooseBoilerplate https://x.test/b.zip b1"},
    };
    // One row is reused for every case. reset() clears the fields left over from the previous
    // case.
    BoilerplateTableCellView row(ports);
    for (const auto& c : cases) {
        ports.calls.clear();
        ports.settings.update([&](ConfigValues& v) {
            v.type = c.configType;
            v.remoteDebugPort = c.debugPort;
            v.serverHostname = "127.0.0.1";
        });
        row.reset();
        row.setRowType(c.type);
        row.setRowId(c.rowId);
        row.setBoilerplateId(c.boilerplateId);
        row.setAvailableInSimpleMode(c.simple);
        row.mouseDown();
        EXPECT_EQ(ports.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << c.type << " " << c.rowId << " " << c.configType;
    }
    // A frame size of 0×0 leaves the row at 300×80, but 200×0 is applied even though its height is
    // zero.
    row.resize(300, 80);
    row.setFrameSize(QSize(0, 0));
    EXPECT_EQ(row.size(), QSize(300, 80));
    row.setFrameSize(QSize(200, 0));
    EXPECT_EQ(row.size(), QSize(200, 0));
}

TEST_F(Dashboard, RowNoticesAndFavourites) {
    std::vector<Notification> seen;
    std::vector<Observation> watch;
    // The Observation tokens are kept in watch for the rest of the test.
    for (const char* name : {"removeRecent", "downloadProject", "deletePublished", "favourite", "unfavourite"})
        watch.push_back(ports.centre.addObserver(name, [&](const Notification& n) { seen.push_back(n); }));
    BoilerplateTableCellView row(ports);
    row.setRowId("/tmp/x y/site");
    row.setBoilerplateId("p7");
    row.removeRecentClick();
    row.downloadClick();
    row.deletePublishedClick();
    // Only the three click notices have arrived so far. Nothing is posted for favourites until a
    // reply comes.
    ASSERT_EQ(seen.size(), 3u);
    // The folder becomes a file URL with its space percent-encoded, and the row itself is the
    // sender.
    EXPECT_EQ(seen[0].userInfo, (ordered_json{{"removeRecent", "file:///tmp/x%20y/site"}}));
    EXPECT_EQ(seen[0].sender, &row);
    EXPECT_EQ(seen[1].userInfo, (ordered_json{{"downloadProject", "p7"}}));
    EXPECT_EQ(seen[2].userInfo, (ordered_json{{"deletePublished", "p7"}}));

    // Status 200 counts as a number or as the string "200". The message decides between favourite
    // and unfavourite. Any other status, a missing status, an error or no reply at all posts
    // nothing.
    struct Case {
        std::optional<ordered_json> reply;
        std::optional<std::string> error;
        std::string posted;  // "favourite" user info, "" for none
    } cases[] = {
        {ordered_json{{"Status", 200}, {"Message", "Favourited added"}}, {}, R"({"favourite":"p7"})"},
        {ordered_json{{"Status", "200"}, {"Message", "Favourite removed"}}, {}, R"({"unfavourite":"p7"})"},
        {ordered_json{{"Status", 404}, {"Message", "Favourited added"}}, {}, ""},
        {ordered_json{{"Message", "Favourited added"}}, {}, ""},
        {std::nullopt, std::string("refused"), ""},
        {std::nullopt, {}, ""},
    };
    for (const auto& c : cases) {
        seen.clear();
        // The reply is delivered synchronously, inside favouriteClick.
        ports.favouriteReply = [&](auto done) { done(c.reply, c.error); };
        row.favouriteClick();
        EXPECT_EQ(seen.empty() ? std::string() : json::dump(seen[0].userInfo), c.posted);
        // Both outcomes are posted under the name "favourite". Only the key in the user info
        // differs.
        if (!seen.empty()) EXPECT_EQ(seen[0].name, "favourite");
    }
    ports.favouriteRequests.clear();
    // With an empty boilerplate id, no request is sent at all.
    row.setBoilerplateId("");
    row.favouriteClick();
    EXPECT_TRUE(ports.favouriteRequests.empty());
}

TEST_F(Dashboard, DevicesExpireAndActivitiesStayUnderFifty) {
    // The markup-like user agent must come out as literal text in the row.
    Device console = device("S1", "<img src=x>", ports.clock.now());
    console.setDeviceType("console");
    console.setImage("device-console");
    ports.setDevices({{"S1", console}});
    MainQueue::drain();
    view->devicesClick();
    EXPECT_EQ(pane(), "devices | Debug all the devices... | no strip");
    EXPECT_EQ(rowText(view->devicesTableView(), 0),
              "Device: console\nUserAgent: <img src=x>\nOS: Unknown\nScreen: Unknown\nWindow: Unknown");
    EXPECT_FALSE(cell(view->devicesTableView(), 0)->thumbnail()->image().isNull());

    // Heard 10.0 s before a tick: stays; 10.5 s: gone at the next tick, quietly.
    ports.setDevices({{"S1", device("S1", "ua", ports.clock.now() - 5000ms)},
                      {"S2", device("S2", "ua", ports.clock.now() - 5500ms)},
                      {"S3", device("S3", "", ports.clock.now() - 60s)}});
    MainQueue::drain();
    ports.calls.clear();
    // This 5 s tick finds S1 at 10.0 s, which stays, and S2 at 10.5 s, which goes. S3 stays
    // because it has no ua. The removal is reported with a single quiet device update.
    ports.clock.advance(5s);
    MainQueue::drain();
    EXPECT_EQ(ports.devices()->size(), 2u);
    EXPECT_EQ(ports.devices()->count("S2"), 0u);
    EXPECT_EQ(ports.calls, std::vector<std::string>{"updateDevices quiet"});
    EXPECT_EQ(view->devicesTableView()->numberOfRows(), 2);
    // An 11 s old device is removed at the next tick. The empty devices pane then falls back to
    // its waiting message.
    ports.setDevices({{"S1", device("S1", "ua", ports.clock.now() - 11s)}});
    MainQueue::drain();
    ports.clock.advance(5s);
    MainQueue::drain();
    EXPECT_EQ(pane(), "dotted: Waiting for devices to connect @ http://127.0.0.1:7781/ | Debug all the devices... | no strip");

    const auto start = std::chrono::sys_days(std::chrono::December / 14 / 2026) + 6h;
    for (int i = 0; i < 50; ++i) ports.addActivity("line " + std::to_string(i), start);
    MainQueue::drain();
    // 50 activities are added but the table holds only 49 rows, so row index 49 has no view.
    EXPECT_EQ(view->activitiesTableView()->numberOfRows(), 49);
    EXPECT_EQ(view->activitiesTableView()->viewAtRow(49), nullptr);
    const QString first = ActivitiesTableViewController::workOutAttributedString(ports.activities()->front()).plain();
    EXPECT_TRUE(first.endsWith("\nline 49")) << first.toStdString();
    // The date prefix is checked only under UTC with the C locale, because the formatted time
    // depends on both.
    if (qEnvironmentVariable("TZ") == "UTC" && QLocale::system().name() == "C")
        EXPECT_TRUE(first.startsWith("14 Dec 2026 06:00")) << first.toStdString();
}

TEST_F(Dashboard, ToolsAndRecents) {
    // "PROJECTNAME" and "projectdescription" are still read, so key case is ignored. Null or empty
    // names, broken JSON, an array, a missing file and a missing folder all leave their project
    // out of the list.
    const auto blog = project("blog", R"({"PROJECTNAME":"Blog","projectdescription":"a\nb"})");
    const auto nulled = project("nulled", R"({"projectName":null})");
    const auto empty = project("empty", R"({"projectName":""})");
    const auto broken = project("broken", "{not json");
    const auto array = project("array", "[1]");
    const auto bare = project("bare", "");
    const auto gone = dir() / "gone";
    ports.recent = {blog.string(), nulled.string(), empty.string(), broken.string(), array.string(), bare.string(),
                    gone.string()};
    view->wakeUp();
    EXPECT_TRUE(view->recentButton()->isEnabled());
    view->recentClick();
    ASSERT_EQ(view->recentModel().recents().size(), 1u);
    EXPECT_EQ(view->recentModel().recents()[0].projectName, "Blog");
    // The newline in the description becomes a space in the row body.
    EXPECT_EQ(rowText(view->recentsTableView(), 0), "Blog\na b");
    auto* row = cell(view->recentsTableView(), 0);
    EXPECT_EQ(row->thumbnail()->image(), AppImages::named("recent-placeholder"));
    EXPECT_FALSE(row->thumbnail()->image().isNull());
    // Projects left out of the list are still kept in ports.recent.
    EXPECT_EQ(ports.recent.size(), 7u) << "left out, not forgotten";

    // Heights at 800 px: short rows take the minimum.
    view->resize(800 + WorkingViewController::kLeftColumn, 600);
    QApplication::processEvents();
    view->toolsClick();
    ASSERT_EQ(view->toolsTableView()->rowWidth(), 800);
    // Both rows are short, so they take the minimum heights: 110 for a tool and 135 for a recent
    // project.
    EXPECT_EQ(view->toolsTableView()->rowHeight(1), 110);
    view->recentClick();
    EXPECT_EQ(view->recentsTableView()->rowHeight(0), 135);

    // Removing through the row's notice; the last one leaves the pane.
    row = cell(view->recentsTableView(), 0);
    // A folder URL that matches no recent project is ignored.
    ports.centre.post("removeRecent", {{"removeRecent", "file:///nowhere"}});
    EXPECT_EQ(ports.recent.size(), 7u) << "an unknown folder changes nothing";
    // Only the clicked project is removed, 7 → 6. The unlisted ones remain, so the count drops by
    // exactly one.
    row->removeRecentClick();
    EXPECT_EQ(ports.recent.size(), 6u);
    EXPECT_FALSE(view->recentButton()->isEnabled());
    EXPECT_EQ(pane(), std::string("dotted: ") + kNoIssues + " | - | strip");
}

TEST_F(Dashboard, HostsAndTheHostChoice) {
    ports.addresses = {"192.168.1.10", "127.0.0.1", "fe80::1", "10.0.0.5", "192.168.1.10"};
    ports.settings.update([](ConfigValues& v) { v.actualServerHostname = "127.0.0.1"; });
    ports.selected.clear();  // the first wake chose "localhost", the only host then
    view->wakeUp();
    // The duplicate and the link-local IPv6 address are dropped. localhost is added, and the
    // loopback address comes after it at the end.
    EXPECT_EQ(ports.ipAddressList, (std::vector<std::string>{"192.168.1.10", "10.0.0.5", "localhost", "127.0.0.1"}));
    EXPECT_EQ(ports.selected, "127.0.0.1") << "the configured host when none was chosen";
    EXPECT_EQ(view->hostnamesDropdown()->count(), 4);
    EXPECT_FALSE(view->hostnamesDropdown()->isEditable());
    EXPECT_TRUE(view->simpleMode()->isVisible());
    view->hostnamesDropdown()->setCurrentText("localhost");
    // Choosing a host writes it to the config, then sets the server hostname and restarts the HTTP
    // servers, in that order.
    view->hostnameSelected();
    EXPECT_EQ(ports.selected, "localhost");
    EXPECT_EQ(ports.config()->serverHostname, "localhost");
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"setServerHostname localhost", "startUpHttpServers"}));

    // Only "localhost": the box is hidden and it is the selected host.
    RecordingWorkingPorts alone;
    // Fresh ports with no addresses leave only localhost, and the combo box is then hidden.
    WorkingViewController lone(alone, stripTimers);
    lone.show();
    lone.wakeUp();
    EXPECT_EQ(alone.ipAddressList, std::vector<std::string>{"localhost"});
    EXPECT_EQ(alone.selected, "localhost");
    EXPECT_FALSE(lone.simpleMode()->isVisible());
}

TEST_F(Dashboard, QrCodeOfThePreviewAddress) {
    // In simple mode, a partner of "localhost/site" appends "/site/" to the address. A partner
    // with a scheme and port leaves the root address. The mode name's letter case is ignored.
    struct Case {
        std::string type, partner, address;
    } cases[] = {
        {"vantrel", "", "http://127.0.0.1:7781/"},
        {"simple", "localhost/site", "http://127.0.0.1:7781/site/"},
        {"simple", "http://localhost:8080", "http://127.0.0.1:7781/"},
        {"Simple", "localhost/site", "http://127.0.0.1:7781/site/"},  // letter case does not count
    };
    for (const auto& c : cases) {
        ports.settings.update([&](ConfigValues& v) {
            v.type = c.type;
            v.simpleModePartnerServer = c.partner;
        });
        view->devicesClick();
        EXPECT_EQ(view->qrAddress(), c.address);
        QApplication::processEvents();
        const auto png = dir() / "qr.png";
        ASSERT_TRUE(grabImage(view->qrCodeBox()).save(QString::fromStdString(png.string())));
        // Decoding the saved image checks the drawn code itself, not just the stored string.
        EXPECT_EQ(zbarText(png), c.address);
    }
    saveShot(grabImage(view.get()), "dashboard-devices");
    // With this 45-character address the QR image comes out null, yet the box still shows.
    ports.url = std::string(45, 'a');
    view->devicesClick();
    EXPECT_TRUE(view->qrCode()->image().isNull());
    EXPECT_TRUE(view->qrCodeBox()->isVisible()) << "the pane works without an image";
}
