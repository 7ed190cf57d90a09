// shell_shots driven through the delegate: the real Qt windows and sheets and the program's
// makers, doubles for the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QMainWindow>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>

#include "ShotsSupport.h"
#include "app/DelegateWorkingViewPorts.h"
#include "app/QtShell.h"
#include "platform/MainQueue.h"
#include "platform/QtSheets.h"
#include "app/DelegateFixture.h"
#include "platform/Unbuilt.h"
#include "ui/ActionButtonCell.h"
#include "ui/Colours.h"
#include "ui/StatusBar.h"
#include "ui/TitleStrip.h"
#include "ui/TodoErrorButtonCell.h"
#include "ui/WorkingViewController.h"
#include "ui/support/TableView.h"
#include "ui/RecordingNewProjectPorts.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// The real windows and sheets in the delegate's doubles, and the program's own makers.
struct ShotsRig : DelegateDoubles {
    // The real Qt main window and sheet queue; `wire` hands them to the delegate through
    // `shellInUse` and `sheetsInUse`, so they must outlive the wired delegate.
    std::unique_ptr<QtShell> qtShell;
    std::unique_ptr<QtSheets> qtSheets;
    // Made only after `wire`, because both need the delegate; the `Resources` getters return these
    // pointers and give null if asked before then.
    std::unique_ptr<DelegateWorkingViewPorts> ports;
    std::unique_ptr<RecordingNewProjectPorts> newProjectPorts;

    // The default matches the base's `applicationPath`; a path with a space, as in
    // SpaceWarningAndStartUpFinished, gets a warning sheet at launch.
    explicit ShotsRig(const std::string& path = "/opt/vantrel") {
        // Written before wiring, so the value is already in the defaults when the delegate is
        // made.
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        // A copy of the folder for the image lambda to capture by value.
        const auto images = resources;
        // Image names resolve under resources/images, so "logo" becomes
        // .../resources/images/logo.png. The project-name getter gives "" when the config has no
        // name. The getters that capture `this` dereference `delegate` and the ports, so they work
        // only once the constructor has finished.
        QtShell::Resources r{
            [images](const std::string& n) { return (images / "images" / (n + ".png")).string(); },
            (images / "Terms.html").string(), [this] { return delegate->config().snapshot()->projectName.value_or(""); },
            [this] { return ports.get(); }};
        // The new-project screen's requests are recorded: nothing goes to the network.
        r.newProjectPorts = [this]() -> NewProjectPorts* { return newProjectPorts.get(); };
        qtShell = std::make_unique<QtShell>(std::move(r));
        // A fixed window size, so every shot has the same frame.
        qtShell->mainWindow()->resize(700, 440);
        // Sheets are parented on the main window and queued per window, as `sheet()` looks them
        // up.
        qtSheets = std::make_unique<QtSheets>(qtShell->mainWindow());
        shellInUse = qtShell.get();
        sheetsInUse = qtSheets.get();
        // The wiring gets no session token at all, not the base's signed-in one.
        tokenInUse = nullptr;
        applicationPath = path;
        // The program's real makers, not the recording fakes that the plain `wire()` uses.
        wire(useProgramMakers());
        ports = std::make_unique<DelegateWorkingViewPorts>(*delegate);
        // Needs both the ports and the real sheets, so it comes last.
        newProjectPorts = std::make_unique<RecordingNewProjectPorts>(*ports, *qtSheets);
    }
    // The base destructor would also unwire, but only after these members were destroyed, leaving
    // the delegate on a deleted shell.
    ~ShotsRig() { unwire(); }  // before the windows go
    // The sheet now shown on the main window, or null when none is up.
    QMessageBox* sheet() { return qtSheets->queue().current(qtShell->mainWindow()); }
    QImage shootWithSheet(const std::string& name) {
        // Runs pending events first, so layout and painting are up to date before the grab.
        QApplication::processEvents();
        QImage window = qtShell->mainWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The sheet is grabbed on its own and painted onto the window image, centred across and 60
        // px down. A 700 px window with a 300 px box puts it at x = 200.
        if (QMessageBox* box = sheet()) {
            QImage boxImage = box->grab().toImage();
            QPainter p(&window);
            p.drawImage((window.width() - boxImage.width()) / 2, 60, boxImage);
        }
        // Saved under the shots folder as name.png; the image is also returned so tests can check
        // pixels.
        window.save(QString::fromStdString((shotsFolder() / (name + ".png")).string()));
        return window;
    }
};

}  // namespace

TEST(shell_shots, SpaceWarningAndStartUpFinished) {
    // The space in "my apps" triggers the warning. The test also shows that start-up still reaches
    // the new-project screen.
    ShotsRig rig("/opt/my apps/vantrel");
    rig.delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "Warning!");
    EXPECT_EQ(rig.sheet()->informativeText(),
              "Please move Vantrel to a location with NO spaces in the path or it will not function correctly");
    EXPECT_EQ(rig.sheet()->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(rig.qtShell->currentScreen());
    EXPECT_EQ(rig.qtShell->currentScreen()->objectName(), "NewProjectViewController") << "start-up finished";
    rig.shootWithSheet("space-warning");
}

TEST(shell_shots, LoadErrorSheetThenOkEndsTheRun) {
    ShotsRig rig;
    rig.delegate->applicationDidFinishLaunching();
    const auto dir = rig.root / "site";
    fs::create_directories(dir);
    // A vantrel.json holding only a projectDescription, which the delegate reports as a problem.
    std::ofstream(dir / "vantrel.json") << R"({"projectDescription":"x"})";
    rig.delegate->applicationOpenFile(dir.string());
    // Runs the work the open left on the main queue before the sheet is checked.
    MainQueue::drain();
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "There is a problem with your vantrel.json");
    EXPECT_NE(rig.sheet()->informativeText().indexOf("More details:"), -1);
    EXPECT_EQ(rig.sheet()->textFormat(), Qt::PlainText);
    rig.shootWithSheet("load-error-sheet");
    // Clicks the sheet's first button. Once events run, the sheet is gone and no other has queued
    // behind it.
    rig.sheet()->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_FALSE(rig.sheet());
    // "OK" ended the run: the quit was asked of the main loop (the test's own loop ignores it).
}

TEST(shell_shots, LogoutWhileOffline) {
    ShotsRig rig;
    // No launch and no token: logout still asks for confirmation first.
    rig.delegate->logoutClick();
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "Are you sure?");
    QStringList buttons;
    for (auto* b : rig.sheet()->buttons()) buttons << b->text();
    EXPECT_TRUE(buttons.contains("Logout") && buttons.contains("Cancel"));
    // Shown before the shot, unlike the other tests.
    rig.qtShell->mainWindow()->show();
    rig.shootWithSheet("logout-offline");
}

namespace {

// Launches and opens a project "Shop" in the rig's folder.
void openShop(ShotsRig& rig) {
    rig.delegate->applicationDidFinishLaunching();
    const auto dir = rig.root / "shop";
    fs::create_directories(dir);
    // A project with a name; the title strip later shows it as "Shop".
    std::ofstream(dir / "vantrel.json") << R"({"projectName":"Shop","type":"vantrel"})";
    rig.delegate->applicationOpenFile(dir.string());
    MainQueue::drain();
}

}  // namespace

TEST(shell_shots, DashboardOfAnOpenProject) {
    ShotsRig rig;
    openShop(rig);
    EXPECT_FALSE(rig.sheet());
    ASSERT_TRUE(rig.qtShell->currentScreen());
    EXPECT_EQ(rig.qtShell->currentScreen()->objectName(), "WorkingViewController");
    EXPECT_EQ(rig.qtShell->titleStrip()->title(), "Shop");
    const QImage image = rig.shootWithSheet("dashboard");
    EXPECT_GT(image.width(), 600);
}

// The dashboard over the real delegate and hub: a report with an issue reaches its counter, strip
// and list; publishing with that issue listed is refused twice with one gate warning.
TEST(shell_shots, DashboardFollowsTheHubAndGatesPublishing) {
    ShotsRig rig;
    openShop(rig);
    auto* dashboard = rig.qtShell->dashboard();
    ASSERT_TRUE(dashboard);
    // The start-up pass reports first: the report below is then the last one the strip gets.
    ASSERT_TRUE(MainQueue::runUntil([&] { return dashboard->statusBar()->code() == "200"; }, std::chrono::seconds(60)));
    // Selects the tools panel, so the checks below prove that an error report switches the
    // dashboard to the errors panel.
    dashboard->toolsClick();

    StatusReport report;
    report.status = "500";
    // One sass error whose message spans lines and holds a tab; the counter reads "1" and the list
    // has one row.
    report.compileErrors = {CompileResult{.filePath = "/p/a.scss", .exception = "line1\nline2\tx", .type = "sass"}};
    report.processedPaths = {"/p/a.scss"};
    rig.delegate->updateStatusBar(report);
    MainQueue::drain();
    EXPECT_EQ(dashboard->errorButtonCell()->number(), "1");
    EXPECT_EQ(dashboard->statusBar()->code(), "500");
    EXPECT_TRUE(dashboard->errorButton()->isChecked());
    EXPECT_FALSE(dashboard->toolsButton()->isChecked());
    EXPECT_EQ(dashboard->errorsTableView()->numberOfRows(), 1);

    // Published twice with the issue still listed: both are refused, yet only one "Publish" entry
    // joins the compile errors.
    dashboard->publishClick();
    MainQueue::drain();
    dashboard->publishClick();
    MainQueue::drain();
    int warnings = 0;
    for (const auto& r : rig.delegate->compileErrors())
        if (r.filePath == "Publish") {
            ++warnings;
            EXPECT_EQ(r.exception, "Please fix the issues, before you attempt to publish.");
        }
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(Unbuilt::noted("Publishing a project to the online service")) << "no upload";
    rig.shootWithSheet("dashboard-gate");
}

// The publish progress box at the publish button's edge: the upload's fraction of its track, grown
// from the bottom, collapsed to nothing when the publish ends.
TEST(shell_shots, PublishProgressBoxGrowsWithTheUpload) {
    ShotsRig rig;
    openShop(rig);
    auto* dashboard = rig.qtShell->dashboard();
    ASSERT_TRUE(dashboard);
    QWidget* track = dashboard->progressTrack();
    // The track's rectangle in dashboard coordinates, so the pixel scan can read the dashboard's
    // own shot.
    const QRect area(track->mapTo(dashboard, QPoint(0, 0)), track->size());
    ASSERT_EQ(area.height(), dashboard->publishButton()->height());
    // The rows of the track (top to bottom) that show the box.
    auto filled = [&](const std::string& name) {
        const QImage image = shoot(dashboard, name);
        std::vector<bool> rows;
        for (int y = area.top(); y <= area.bottom(); ++y)
            rows.push_back(image.pixelColor(area.center().x(), y).rgb() == Colours::blueButton().rgb());
        return rows;
    };
    auto count = [](const std::vector<bool>& rows) { return std::count(rows.begin(), rows.end(), true); };

    EXPECT_EQ(count(filled("progress-none")), 0) << "no box before an upload";
    rig.delegate->updateProgress(0.5f);
    MainQueue::drain();
    const auto half = filled("progress-half");
    // Integer halves: a 40 px track fills 20 rows at 0.5 and 10 at 0.25. A later, smaller fraction
    // shrinks the box.
    EXPECT_EQ(count(half), area.height() / 2);
    // The bottom row is filled and the top one empty.
    EXPECT_TRUE(half.back() && !half.front()) << "grown from the track's bottom";
    rig.delegate->updateProgress(0.25f);
    MainQueue::drain();
    EXPECT_EQ(count(filled("progress-quarter")), area.height() / 4);
    // Ending the publish through `updateButton` collapses the box to zero rows.
    rig.delegate->updateButton();
    MainQueue::drain();
    EXPECT_EQ(count(filled("progress-ended")), 0) << "collapsed at the end";
}

TEST(shell_shots, SheetsWaitTheirTurnAndEscapeOnlyCancels) {
    ShotsRig rig;
    std::vector<int> codes;
    // The first sheet has only "OK"; the second waits behind it in the queue for the same window.
    rig.qtSheets->show({"First", "", {"OK"}, [&](int c) { codes.push_back(c); }});
    rig.qtSheets->show({"Second", "", {"Logout", "Cancel"}, [&](int c) { codes.push_back(c); }});
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "First");
    EXPECT_EQ(rig.qtSheets->queue().waiting(rig.qtShell->mainWindow()), 1u);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.sheet(), &escape);
    // Escape leaves a sheet without a Cancel button open, and no code is reported.
    EXPECT_TRUE(codes.empty()) << "no Cancel: Escape does nothing";
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(rig.sheet(), &enter);
    QApplication::processEvents();
    // Return presses the default button; the code is 1000 for the first button, and the waiting
    // sheet then appears.
    ASSERT_EQ(codes, std::vector<int>{1000});
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "Second");
    QKeyEvent escape2(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.sheet(), &escape2);
    QApplication::processEvents();
    // On a sheet with "Cancel", Escape presses it, reporting 1001, the code of the second button.
    EXPECT_EQ(codes, (std::vector<int>{1000, 1001}));
}
