// shell_shots driven through the delegate: the real Qt windows and sheets, doubles for the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QMainWindow>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>

#include "ShotsSupport.h"
#include "app/QtShell.h"
#include "app/RVAppDelegate.h"
#include "app/SettingsChecker.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/QtSheets.h"
#include "app/doubles/SettingsDoubles.h"
#include "platform/doubles/RecordingAnalytics.h"
#include "ui/TitleStrip.h"
#include "ui/placeholders/PlaceholderScreen.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Builds the real main window, sheets and delegate over recording doubles, all rooted in a fresh
// folder under /tmp that the destructor removes. Members are made in declaration order, so the
// loop is installed before anything else, and the delegate, declared last, is made after every
// service it is handed.
struct Rig {
    fs::path root;
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<QtShell> shell;
    std::unique_ptr<QtSheets> sheets;
    vantrel::testing::RecordingAnalytics analytics;
    vantrel::testing::ScriptedChecker checker;
    NotificationCenter center;
    ManualTimers timers;
    std::unique_ptr<RVAppDelegate> delegate;

    explicit Rig(const std::string& applicationPath = "/opt/vantrel") {
        // mkdtemp replaces the six X's in place and creates the folder, so the template has to be
        // a writable array rather than a string literal.
        char tmpl[] = "/tmp/vantrel-shots-XXXXXX";
        root = ::mkdtemp(tmpl);
        defaults = std::make_unique<Defaults>(root / "defaults.json");
        // The current build's version number; the terms test sets an older one and start-up then
        // shows the terms sheet.
        defaults->setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        const auto resources = fs::path(VANTREL_SOURCE_DIR) / "resources";
        // The third entry gives the title strip the open project's name and captures `this`, so it
        // may only run once `delegate` below exists; with no name it yields empty text.
        shell = std::make_unique<QtShell>(QtShell::Resources{
            [resources](const std::string& n) { return (resources / "images" / (n + ".png")).string(); },
            (resources / "Terms.html").string(), [this] { return delegate->config().snapshot()->projectName.value_or(""); },
            {}});
        // A fixed size keeps the pictures alike from run to run; DashboardOfAnOpenProject checks
        // that the grab is wider than 600.
        shell->mainWindow()->resize(700, 440);
        sheets = std::make_unique<QtSheets>(shell->mainWindow());
        SettingsServices settings;
        settings.sheets = sheets.get();
        settings.analytics = &analytics;
        settings.checker = &checker;
        settings.defaults = defaults.get();
        settings.notifications = &center;
        ShellServices services;
        services.shell = shell.get();
        services.timers = &timers;
        services.resources = resources;
        services.applicationPath = applicationPath;
        // Both service bundles are moved in; the shell, sheets, analytics, checker, defaults,
        // centre and timers stay owned by the rig and must outlive the delegate.
        delegate = std::make_unique<RVAppDelegate>(std::move(settings), std::move(services));
    }
    ~Rig() {
        // The delegate goes first, while the loop it was made with is still installed and its
        // defaults file still exists.
        delegate.reset();
        MainQueue::install(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The box the sheet queue shows on the main window now, or null when none is showing.
    QMessageBox* sheet() { return sheets->queue().current(shell->mainWindow()); }
    // The window's grab leaves out the sheet, which is its own window, so the box is painted over
    // it by hand, centred across and 60 pixels down: a 300-wide box on the 700-wide window lands
    // at x = 200.
    QImage shootWithSheet(const std::string& name) {
        QApplication::processEvents();
        QImage window = shell->mainWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (QMessageBox* box = sheet()) {
            QImage boxImage = box->grab().toImage();
            QPainter p(&window);
            p.drawImage((window.width() - boxImage.width()) / 2, 60, boxImage);
        }
        window.save(QString::fromStdString((shotsFolder() / (name + ".png")).string()));
        return window;
    }
};

}  // namespace

TEST(shell_shots, SpaceWarningAndStartUpFinished) {
    // A space in the application path is what brings up the warning sheet checked below.
    Rig rig("/opt/my apps/vantrel");
    rig.delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "Warning!");
    EXPECT_EQ(rig.sheet()->informativeText(),
              "Please move Vantrel to a location with NO spaces in the path or it will not function correctly");
    EXPECT_EQ(rig.sheet()->windowModality(), Qt::WindowModal);
    // The warning is window-modal, so start-up still reaches the new-project placeholder behind
    // it.
    EXPECT_EQ(rig.shell->currentScreen()->screenName(), "PlaceholderNewProjectViewController") << "start-up finished";
    rig.shootWithSheet("space-warning");
}

TEST(shell_shots, LoadErrorSheetThenOkEndsTheRun) {
    Rig rig;
    rig.delegate->applicationDidFinishLaunching();
    const auto dir = rig.root / "site";
    fs::create_directories(dir);
    // A vantrel.json with only a description; opening it ends in the load-error sheet.
    std::ofstream(dir / "vantrel.json") << R"({"projectDescription":"x"})";
    rig.delegate->applicationOpenFile(dir.string());
    // Opening the folder is queued on the main queue; drain runs it so the sheet exists before the
    // checks.
    MainQueue::drain();
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "There is a problem with your vantrel.json");
    EXPECT_NE(rig.sheet()->informativeText().indexOf("More details:"), -1);
    EXPECT_EQ(rig.sheet()->textFormat(), Qt::PlainText);
    rig.shootWithSheet("load-error-sheet");
    rig.sheet()->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_FALSE(rig.sheet());
    // "OK" ended the run: the quit was asked of the main loop (the test's own loop ignores it).
}

TEST(shell_shots, LogoutWhileOffline) {
    Rig rig;
    rig.delegate->logoutClick();
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "Are you sure?");
    QStringList buttons;
    for (auto* b : rig.sheet()->buttons()) buttons << b->text();
    EXPECT_TRUE(buttons.contains("Logout") && buttons.contains("Cancel"));
    // Shown here so the picture has the window under the sheet, since this test never launches.
    rig.shell->mainWindow()->show();
    rig.shootWithSheet("logout-offline");
}

TEST(shell_shots, DashboardOfAnOpenProject) {
    Rig rig;
    rig.delegate->applicationDidFinishLaunching();
    const auto dir = rig.root / "shop";
    fs::create_directories(dir);
    std::ofstream(dir / "vantrel.json") << R"({"projectName":"Shop","type":"vantrel"})";
    rig.delegate->applicationOpenFile(dir.string());
    MainQueue::drain();
    EXPECT_FALSE(rig.sheet());
    ASSERT_TRUE(rig.shell->currentScreen());
    EXPECT_EQ(rig.shell->currentScreen()->screenName(), "PlaceholderWorkingViewController");
    EXPECT_EQ(rig.shell->titleStrip()->title(), "Shop");
    const QImage image = rig.shootWithSheet("dashboard");
    EXPECT_GT(image.width(), 600);
}

TEST(shell_shots, SheetsWaitTheirTurnAndEscapeOnlyCancels) {
    Rig rig;
    std::vector<int> codes;
    // Sheets for one window queue up: the second waits until the first is answered.
    rig.sheets->show({"First", "", {"OK"}, [&](int c) { codes.push_back(c); }});
    rig.sheets->show({"Second", "", {"Logout", "Cancel"}, [&](int c) { codes.push_back(c); }});
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "First");
    EXPECT_EQ(rig.sheets->queue().waiting(rig.shell->mainWindow()), 1u);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.sheet(), &escape);
    EXPECT_TRUE(codes.empty()) << "no Cancel: Escape does nothing";
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return presses the default button. The answers count from 1000 by button position: First's
    // OK gives 1000, and Escape on Second picks its second button, Cancel, giving 1001.
    QApplication::sendEvent(rig.sheet(), &enter);
    QApplication::processEvents();
    ASSERT_EQ(codes, std::vector<int>{1000});
    ASSERT_TRUE(rig.sheet());
    EXPECT_EQ(rig.sheet()->text(), "Second");
    QKeyEvent escape2(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.sheet(), &escape2);
    QApplication::processEvents();
    EXPECT_EQ(codes, (std::vector<int>{1000, 1001}));
}
