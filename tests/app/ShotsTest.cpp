// shell_shots: the shell's windows drawn offscreen, saved under out/shots/shell/ and checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

#include "platform/MainQueue.h"
#include <QTextBrowser>

#include "ShotsSupport.h"
#include "app/QtShell.h"
#include "platform/StatusItem.h"
#include "ui/StatusBar.h"
#include "ui/TermsWindowController.h"
#include "ui/TitleStrip.h"
#include "platform/doubles/RecordingSheets.h"
#include "ui/RecordingNewProjectPorts.h"
#include "ui/RecordingWorkingPorts.h"
#include "ui/dialogs/SimpleDialogViewController.h"
#include "ui/newproject/NewProjectViewController.h"
#include "ui/settings/SettingsViewController.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Full path of a file under the source tree's "resources" folder; VANTREL_SOURCE_DIR is a
// compile-time definition.
std::string resource(const std::string& name) { return std::string(VANTREL_SOURCE_DIR) + "/resources/" + name; }

// Resources for a test shell: an image name maps to "images/<name>.png", the terms page is
// "Terms.html", the third entry always returns "Shop", and the last member is value-initialised,
// so tests that want new-project ports set newProjectPorts themselves.
QtShell::Resources resources() {
    return {[](const std::string& name) { return resource("images/" + name + ".png"); }, resource("Terms.html"),
            [] { return std::string("Shop"); }, {}};
}

}  // namespace

// The strip must be 43 high and start at the top of the client area, right under the menu widget
// when there is one; render(true) and render(false) give the key and inactive looks, whose top and
// bottom rows are checked by colour.
TEST(shell_shots, TitleStripKeyAndInactive) {
    QtShell shell(resources());
    shell.mainWindow()->resize(700, 400);
    shell.mainWindow()->show();
    shell.setProjectTitle("Shop");
    QApplication::processEvents();
    TitleStrip* strip = shell.titleStrip();
    ASSERT_EQ(strip->height(), 43);
    EXPECT_EQ(strip->mapTo(shell.mainWindow(), QPoint(0, 0)).y(), shell.mainWindow()->menuWidget()
                                                                          ? shell.mainWindow()->menuWidget()->height()
                                                                          : 0)
        << "the strip is the top of the client area";

    const QImage key = strip->render(true);
    key.save(QString::fromStdString((shotsFolder() / "title-strip-key.png").string()));
    EXPECT_EQ(rgb(key, 5, 0), "235,235,235");
    EXPECT_EQ(rgb(key, 5, 42), "207,207,207");
    // In the key look a column near the right edge is no brighter than 192 in red at row 41 and
    // darker there than at row 20, so its shading grows toward the bottom.
    EXPECT_LE(key.pixelColor(key.width() - 60, 41).red(), 192) << "the gradient starts at the bottom";
    EXPECT_LT(key.pixelColor(key.width() - 60, 41).red(), key.pixelColor(key.width() - 60, 20).red());

    const QImage inactive = strip->render(false);
    inactive.save(QString::fromStdString((shotsFolder() / "title-strip-inactive.png").string()));
    EXPECT_EQ(rgb(inactive, 5, 0), "245,245,245");
    EXPECT_EQ(rgb(inactive, 5, 42), "153,153,153");

    EXPECT_EQ(strip->title(), "Shop");
    // The title field is 300 wide and centred: for a strip 700 wide its left edge is 700 / 2 - 150
    // = 200.
    EXPECT_EQ(strip->titleField()->geometry(), QRect(strip->width() / 2 - 150, 13, 300, 20));
    EXPECT_EQ(strip->titleField()->font().pixelSize(), 14);
    EXPECT_EQ(strip->helpButton()->geometry(), QRect(strip->width() - 32, 10, 21, 21));
    EXPECT_EQ(strip->helpButton()->toolTip(), "Visit the Vantrel support site");
    // The title text is drawn in the window-title grey somewhere in the field.
    EXPECT_GT(share(key.copy(strip->titleField()->geometry()), QColor(133, 133, 133)), 0.0);
}

// The start names no project; a title set after the window lost the focus is drawn on the strip's
// own chrome, as the window shows it (its backing store), not on a box of the earlier state.
TEST(shell_shots, TitleSetWhileAnotherWindowIsActive) {
    QtShell shell(resources());
    QMainWindow* window = shell.mainWindow();
    window->resize(700, 400);
    shell.setProjectTitle("Vantrel");
    // Pumps events until w is the active window, within ten seconds; activation happens
    // asynchronously, so a check right after activateWindow could run too early.
    auto activeIs = [](QWidget* w) {
        return MainQueue::runUntil([w] { QApplication::processEvents(); return QApplication::activeWindow() == w; },
                                   std::chrono::seconds(10));
    };
    shell.bringMainWindowToFront();
    ASSERT_TRUE(activeIs(window));
    EXPECT_EQ(window->windowTitle(), "Vantrel");
    EXPECT_EQ(shell.titleStrip()->title(), "Vantrel");

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(activeIs(&other));
    // A title set while another window is active still reaches the window title, now "Shop -
    // Vantrel", and the strip.
    shell.setProjectTitle("Shop");
    EXPECT_EQ(window->windowTitle(), "Shop - Vantrel");
    QApplication::processEvents();  // the repaint reaches the backing store
    // Grabbed from the screen rather than rendered from the widget, so the pixels are what the
    // window actually shows.
    const QImage seen = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    seen.save(QString::fromStdString((shotsFolder() / "title-strip-after-focus-loss.png").string()));
    TitleStrip* strip = shell.titleStrip();
    const QPoint at = strip->mapTo(window, QPoint(0, 0));
    const QRect field = strip->titleField()->geometry().translated(at);
    // The grab must reach below the field's last row before the loop reads pixels in each row.
    ASSERT_GT(seen.height(), field.bottom());
    // Beside the text, each row of the title field is the strip's colour of that row.
    for (int y = field.top(); y <= field.bottom(); ++y)
        EXPECT_EQ(seen.pixelColor(field.left() + 2, y), seen.pixelColor(at.x() + 5, y)) << "row " << y;
}

TEST(shell_shots, StatusStrips) {
    struct Case { const char* code; const char* name; QColor fill; const char* text; };
    // 500 and 503 share the red fill, 100 and 101 the yellow, and each code has its own message.
    const Case cases[] = {
        {"500", "status-strip-500", QColor(247, 113, 117), "Houston, we have a problem!"},
        {"100", "status-strip-100", QColor(253, 227, 126), "Working, please wait..."},
        {"200", "status-strip-200", QColor(128, 185, 85), "Everything is a-okay!"},
        {"503", "status-strip-503", QColor(247, 113, 117), "Unauthorised!"},
        {"101", "status-strip-101", QColor(253, 227, 126), "Publishing project Shop"},
    };
    QtShell shell(resources());
    StatusBar* strip = shell.statusBar();
    // Sized to kHeight, which the next line expects to be 64 pixels.
    strip->resize(420, StatusBar::kHeight);
    EXPECT_EQ(strip->height(), 64) << "the main window's strip is 64 high";
    for (const auto& c : cases) {
        shell.updateStrip(c.code, false, "0");
        EXPECT_EQ(strip->look().message.toStdString(), c.text) << c.code;
        const QImage image = shoot(strip, c.name);
        EXPECT_EQ(image.pixelColor(2, 2), c.fill) << c.code;
        // The fill must cover more than 60% of the strip's pixels, with the rest left for the
        // text.
        EXPECT_GT(share(image, c.fill), 0.6) << c.code;
    }
    // Code 105 puts its third argument into the message as a percentage; an unknown code such as
    // 777 leaves the strip undrawn.
    shell.updateStrip("105", false, "42");
    EXPECT_EQ(strip->look().message.toStdString(), "Publishing project 42%");
    shell.updateStrip("777", false, "0");
    EXPECT_FALSE(strip->look().drawn);
    // All three required strips in one picture.
    QImage all(420, 3 * 64, QImage::Format_RGB32);
    all.fill(Qt::white);
    QPainter painter(&all);
    // Each strip is drawn 64 pixels below the one before, so rows 2, 66 and 130 fall inside the
    // first, second and third.
    int y = 0;
    for (const char* code : {"500", "100", "200"}) {
        shell.updateStrip(code, false, "0");
        painter.drawImage(0, y, strip->grab().toImage());
        y += 64;
    }
    painter.end();
    all.save(QString::fromStdString((shotsFolder() / "status-strips.png").string()));
    EXPECT_EQ(rgb(all, 2, 2), "247,113,117");
    EXPECT_EQ(rgb(all, 2, 66), "253,227,126");
    EXPECT_EQ(rgb(all, 2, 130), "128,185,85");
}

// The terms sheet is a window-modal child of the account window: exit runs only its own callback,
// while agree runs the agree callback, which here ends the sheet, firing the third callback once
// and hiding both the sheet and the account window.
TEST(shell_shots, TermsSheetOnTheAccountWindow) {
    QtShell shell(resources());
    int agreed = 0, exits = 0, ended = 0;
    shell.showTermsSheet([&] { ++agreed; shell.endTermsSheet(); }, [&] { ++exits; }, [&] { ++ended; }, {});
    QApplication::processEvents();
    TermsWindowController* terms = shell.termsController();
    ASSERT_TRUE(terms);
    EXPECT_TRUE(terms->isVisible());
    EXPECT_EQ(terms->parentWidget(), shell.accountWindow());
    EXPECT_EQ(terms->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(terms->textView()->toPlainText().contains("Vantrel terms of use"));
    const QImage image = shoot(terms, "terms-sheet");
    EXPECT_GT(image.width(), 300);

    terms->exitButton()->click();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(ended, 0);
    terms->agreeButton()->click();
    EXPECT_EQ(agreed, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(terms->isVisible());
    EXPECT_FALSE(shell.accountWindowVisible());
}

TEST(shell_shots, MainWindowScreens) {
    // The new-project screen needs ports; the recording ports count each call by name, and
    // "github" is the one counted here.
    RecordingWorkingPorts rows;
    vantrel::testing::RecordingSheets sheets;
    RecordingNewProjectPorts ports(rows, sheets);
    QtShell::Resources r = resources();
    r.newProjectPorts = [&ports]() -> NewProjectPorts* { return &ports; };
    QtShell shell(std::move(r));
    shell.mainWindow()->resize(700, 420);
    shell.showScreen(Screen::NewProject);
    QApplication::processEvents();
    auto* screen = shell.newProjectScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(shell.currentScreen(), screen);
    EXPECT_EQ(ports.count("github"), 1u) << "woken once: the popular gallery is asked for";
    shoot(shell.mainWindow(), "new-project");

    // The simple-mode dialog is a new screen at every showing, whereas the new-project screen is
    // kept and only woken again, so its "github" count goes from 1 to 3 over two more showings.
    shell.showScreen(Screen::SimpleDialog);
    auto* first = shell.currentScreen();
    ASSERT_TRUE(qobject_cast<SimpleDialogViewController*>(first));
    shell.showScreen(Screen::SimpleDialog);
    EXPECT_NE(shell.currentScreen(), first) << "the simple-mode dialog is made anew each time";
    shoot(shell.mainWindow(), "simple-dialog");

    EXPECT_FALSE(shell.updateLocalButtonDisabled(false)) << "no dashboard yet";
    shell.setProjectTitle("Shop");
    shell.showScreen(Screen::NewProject);
    shell.showScreen(Screen::NewProject);
    EXPECT_EQ(shell.currentScreen(), screen) << "kept";
    EXPECT_EQ(ports.count("github"), 3u) << "and woken at every showing";
    // Asking for Working without a delegate leaves the new-project screen current and the local
    // button not disabled.
    shell.showScreen(Screen::Working);
    EXPECT_EQ(shell.currentScreen(), screen) << "no dashboard without a delegate to follow";
    EXPECT_FALSE(shell.updateLocalButtonDisabled(false));
    const QImage window = shoot(shell.mainWindow(), "working-screen");
    EXPECT_EQ(shell.titleStrip()->title(), "Vantrel") << "the new-project screen names no project";
    EXPECT_EQ(shell.mainWindow()->windowTitle(), "Vantrel");
    EXPECT_GT(window.width(), 600);
}

// Without newProjectPorts the new-project screen is never made and nothing is current; other
// screens such as Settings still appear.
TEST(shell_shots, NoNewProjectScreenWithoutItsPorts) {
    QtShell shell(resources());
    shell.showScreen(Screen::NewProject);
    EXPECT_EQ(shell.currentScreen(), nullptr);
    shell.showScreen(Screen::Settings);
    EXPECT_TRUE(qobject_cast<SettingsViewController*>(shell.currentScreen()));
}
