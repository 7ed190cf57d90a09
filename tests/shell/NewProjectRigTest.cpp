// The new-project screen, the published list, the simple-mode dialog, the terms sheet and the
// settings shell in the real shell and delegate, on the real client against the service stand-in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>
#include <QEnterEvent>

#include "NewProjectRig.h"
#include "platform/s3/S3.h"
#include "platform/s3/S3StandIn.h"
#include "service/ZipMaker.h"
#include "ui/WorkingViewController.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/ColouredButtonCell.h"
#include "ui/TermsWindowController.h"
#include "ui/dialogs/SimpleDialogViewController.h"
#include "ui/settings/SettingsViewController.h"
#include "ui/BoilerplateButtonCell.h"
#include "ui/RowIconButtonCells.h"
#include "ui/StatusBar.h"
#include "ui/TitleStrip.h"
#include "ui/Colours.h"
#include "ui/support/ImageView.h"
#include "ui/support/Spinner.h"
#include "ui/support/TableView.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// The cells name their click colour `click`: the button's own click is QAbstractButton's.
void press(QAbstractButton* button) { button->click(); }

// The warning the tests expect both for a refused listing (403) and for no answer at all.
constexpr const char* kNoInternet = "Sorry, I couldn't communicate with the Vantrel server, please try again later.";
// The listing's path without its query; requestsTo matches on path, so the query is checked
// through `target`.
constexpr const char* kListing = "/gh/orgs/TeamVantrelBoilerplates/repos";

// True when `w` is what a person sees at its own centre: no sibling lies over it.
bool inFront(QWidget* w) {
    QWidget* top = w->parentWidget()->childAt(w->geometry().center());
    return w->isVisible() && (top == w || w->isAncestorOf(top));
}

// Null when the row has no view or its view is another class.
BoilerplateTableCellView* rowOf(TableView* table, int i) {
    return qobject_cast<BoilerplateTableCellView*>(table->viewAtRow(i));
}

// Exact match on red, green and blue; QColor::rgb() always reports alpha as opaque, so
// transparency is not compared. Every pixel is scanned.
bool hasColour(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

// P45: 45 records, 30 a page; record 1 with a broken description and a local address.
void publishedP45(ordered_json& data, const fs::path&, const std::string& safeNameBase) {
    ordered_json list = ordered_json::array();
    for (int i = 1; i <= 45; ++i)
        list.push_back({{"Id", "p" + std::to_string(i)},
                        {"Name", "Project " + std::to_string(i)},
                        {"Description", i == 1 ? ordered_json("line1\nline2\tend") : ordered_json(nullptr)},
                        {"SafeName", i == 1 ? safeNameBase + "/p/one" : "file:///etc/passwd"}});
    data["published"] = list;
    data["publishedPageSize"] = 30;
}

void scrollToEnd(TableView* table) {
    // Events are handled before, so the bar's maximum reflects the laid-out rows, and after, so
    // the screen sees the scroll.
    QApplication::processEvents();
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    QApplication::processEvents();
}

// Reaching the new-project screen with no recents shows the popular gallery. That means one
// listing request for page 1 of up to 100 entries, GitHub's v3 Accept header and no token of any
// kind.
TEST(new_project_rig, WakeAsksForThePopularGalleryWithoutTheSession) {
    NewProjectRig rig;
    rig.delegate->goToCreateView();
    ASSERT_TRUE(rig.screen());
    ASSERT_TRUE(rig.spinUntil([&] { return rig.screen()->boilerplates().size() == 3; }));
    const auto listings = rig.requestsTo(kListing);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].target, std::string(kListing) + "?page=1&per_page=100");
    EXPECT_EQ(listings[0].header("Accept"), std::optional<std::string>("application/vnd.github.v3+json"));
    EXPECT_FALSE(listings[0].header("Authorization-Token")) << "a token is stored, and not sent to GitHub";
    EXPECT_FALSE(listings[0].header("Authorization"));
    EXPECT_TRUE(rig.screen()->recentButton()->isCellDisabled());
    EXPECT_TRUE(rig.screen()->popularButton()->isOn());

    // Two more visits must leave exactly one spinner in the rotating view.
    rig.delegate->goToCreateView();
    rig.delegate->goToCreateView();
    EXPECT_EQ(rig.screen()->rotatingView()->findChildren<Spinner*>().size(), 1);
}

TEST(new_project_rig, RecentsAreShownAndNothingIsListed) {
    NewProjectRig rig;
    // Blog is added first and Shop last; the list shows the newest first, so Shop is row 0 and
    // Blog row 1.
    for (const char* name : {"Blog", "Shop"}) {
        const fs::path folder = rig.root / name;
        fs::create_directories(folder);
        std::ofstream(folder / "vantrel.json") << ordered_json{{"projectName", name}}.dump();
        rig.recent.add(folder.string());
    }
    rig.delegate->goToCreateView();
    ASSERT_TRUE(rig.screen());
    EXPECT_EQ(rig.screen()->createMessage()->text(), "Open a recent project...");
    EXPECT_FALSE(rig.screen()->recentButton()->isCellDisabled());
    TableView* recents = rig.screen()->recentsTableView();
    ASSERT_EQ(recents->numberOfRows(), 2);
    EXPECT_TRUE(rowOf(recents, 0)->titleAndBody()->text().startsWith("Shop\n"));
    EXPECT_TRUE(rowOf(recents, 1)->titleAndBody()->text().startsWith("Blog\n"));
    rig.shot("recents");
    // While recents are shown, nothing asks for the gallery.
    EXPECT_TRUE(rig.requestsTo(kListing).empty());

    // Removing "Blog" leaves "Shop"; removing "Shop" shows the popular gallery.
    rowOf(recents, 1)->removeRecentClick();
    EXPECT_EQ(rig.recent.list(), std::vector<std::string>{(rig.root / "Shop").string()});
    rowOf(recents, 0)->removeRecentClick();
    EXPECT_TRUE(rig.recent.list().empty());
    EXPECT_TRUE(rig.screen()->recentButton()->isCellDisabled());
    EXPECT_TRUE(rig.screen()->popularButton()->isOn());
    EXPECT_TRUE(rig.spinUntil([&] { return rig.requestsTo(kListing).size() == 1; }));
}

TEST(new_project_rig, GalleryRowsPicturesAndColours) {
    NewProjectRig rig;
    rig.delegate->goToCreateView();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.screen()->boilerplates().size() == 3; }));
    TableView* table = rig.screen()->boilerplateTableView();
    ASSERT_EQ(table->numberOfRows(), 3);
    BoilerplateTableCellView* alpha = rowOf(table, 0);
    ASSERT_TRUE(alpha);
    // The row shows the name and description on two lines, and its id is the repository's master
    // archive.
    EXPECT_EQ(alpha->titleAndBody()->text(), "alpha\nA one-page starter");
    EXPECT_TRUE(QString::fromStdString(alpha->rowId()).endsWith("/alpha/archive/master.zip"));
    EXPECT_EQ(table->rowHeight(1), 120) << "beta: no description";
    EXPECT_FALSE(alpha->favouriteBox()->isVisible());

    // Pictures: red for alpha and gamma, none for beta (404).
    ASSERT_TRUE(rig.spinUntil([&] {
        return rig.requestsTo("/files/raw/TeamVantrelBoilerplates/beta/master/package.png").size() == 1 &&
               !rowOf(table, 0)->thumbnail()->image().isNull() && !rowOf(table, 2)->thumbnail()->image().isNull();
    }));
    for (const auto& r : rig.standIn->requests())
        if (r.path().rfind("/files/raw/", 0) == 0) {
            EXPECT_FALSE(r.header("Authorization-Token")) << r.target;
        }
    EXPECT_EQ(rowOf(table, 0)->thumbnail()->image().pixelColor(4, 4), QColor(255, 0, 0));
    // `done` is always false, so this turns the loop for the full 200 ms, giving beta's failed
    // picture time to arrive.
    MainQueue::runUntil([] { QApplication::processEvents(); return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(rowOf(table, 1)->thumbnail()->image().isNull());

    // The row's own grab must hold the title and body colours and the red thumbnail.
    const QImage rowImage = alpha->grab().toImage();
    EXPECT_TRUE(hasColour(rowImage, QColor(60, 60, 60))) << "title";
    EXPECT_TRUE(hasColour(rowImage, QColor(131, 131, 131))) << "body";
    EXPECT_TRUE(hasColour(rowImage, QColor(255, 0, 0))) << "picture";
    rig.shot("gallery");
}

TEST(new_project_rig, ListingFailures) {
    NewProjectRig rig;
    rig.standIn->force("/gh/orgs/TeamVantrelBoilerplates/repos",
                       vantrel::testing::Forced::answer(403, R"({"message":"API rate limit exceeded"})"));
    rig.delegate->goToCreateView();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.screen()->dottedWarning()->isVisible(); }));
    EXPECT_EQ(rig.screen()->dottedWarningText()->text(), kNoInternet);
    EXPECT_TRUE(rig.screen()->boilerplates().empty());

    rig.standIn.reset();  // nothing answers any more
    // popularClick hides the old warning at once; it comes back when the new attempt fails, with
    // the table hidden.
    rig.screen()->popularClick();
    EXPECT_FALSE(rig.screen()->dottedWarning()->isVisible());
    ASSERT_TRUE(rig.spinUntil([&] { return rig.screen()->dottedWarning()->isVisible(); }));
    EXPECT_EQ(rig.screen()->dottedWarningText()->text(), kNoInternet);
    EXPECT_FALSE(rig.screen()->boilerplateTableView()->isVisible());
    rig.shot("no-connection");
}

// The new-project screen follows download notices even while the dashboard is the current screen.
TEST(new_project_rig, ProgressLineFollowsDownloadsWhileTheDashboardShows) {
    NewProjectRig rig;
    rig.delegate->goToCreateView();
    NewProjectViewController* screen = rig.screen();
    ASSERT_TRUE(screen);
    rig.qtShell->showScreen(Screen::Working);
    ASSERT_NE(rig.qtShell->currentScreen(), screen);
    rig.center.post("startedDownload");
    EXPECT_EQ(screen->yellowText()->text(), "Downloading GitHub repo...");
    EXPECT_FALSE(screen->yellowLayer()->isHidden());
    // Each notice sets the yellow line's text; the end notice hides it and shows the blue box
    // again.
    rig.center.post("startDownloadProject");
    EXPECT_EQ(screen->yellowText()->text(), "Downloading published project...");
    rig.center.post("endDownloadProject");
    EXPECT_TRUE(screen->yellowLayer()->isHidden());
    EXPECT_FALSE(screen->blueBox()->isHidden());
}

TEST(new_project_rig, PublishedListPagesAndOpens) {
    std::string base;
    NewProjectRig rig([&](ordered_json& data, const fs::path& dir) { publishedP45(data, dir, "http://127.0.0.1:9"); });
    rig.delegate->goToCreateView();
    NewProjectViewController* screen = rig.screen();
    // The projects tab loads page 1 with the stored token; the message counts all 45 records, not
    // just the 30 shown.
    screen->projectsButton()->click();
    ASSERT_TRUE(rig.spinUntil([&] { return screen->projectsTableView()->numberOfRows() == 30; }));
    const auto lists = rig.requestsTo("/v2/getpublished");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].query(), "page=1");
    EXPECT_EQ(lists[0].header("Authorization-Token"), std::optional<std::string>("T1"));
    EXPECT_EQ(screen->createMessage()->text(), "45 published projects...");
    BoilerplateTableCellView* first = rowOf(screen->projectsTableView(), 0);
    EXPECT_EQ(first->titleAndBody()->text(), "Project 1\nline1 line2 end");
    EXPECT_EQ(screen->projectsTableView()->rowHeight(0), 135);
    rig.shot("published");

    // A click opens record 1's address; record 2's file: address is not passed to the opener.
    first->mouseDown();
    EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"http://127.0.0.1:9/p/one"});
    rowOf(screen->projectsTableView(), 1)->mouseDown();
    EXPECT_EQ(rig.opener.opened.size(), 1u) << "file:///etc/passwd is not opened";

    // Scrolling to the bottom fetches page 2 (15 more rows); a second scroll, with all 45 loaded,
    // asks for nothing more within 200 ms.
    scrollToEnd(screen->projectsTableView());
    ASSERT_TRUE(rig.spinUntil([&] { return screen->projectsTableView()->numberOfRows() == 45; }));
    EXPECT_EQ(rig.requestsTo("/v2/getpublished").back().query(), "page=2");
    scrollToEnd(screen->projectsTableView());
    MainQueue::runUntil([] { QApplication::processEvents(); return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(rig.requestsTo("/v2/getpublished").size(), 2u);
}

// The published pane's warnings are what the pane shows: the (empty) list steps aside.
TEST(new_project_rig, PublishedPaneWarnings) {
    struct Case {
        bool connected;
        const char* warning;
        const char* shot;
    } cases[] = {
        {true, "You have not published any projects yet", "published-none"},
        {false, kNoInternet, "published-no-connection"},
    };
    for (const auto& c : cases) {
        NewProjectRig rig([](ordered_json& data, const fs::path&) { data["published"] = ordered_json::array(); });
        rig.delegate->goToCreateView();
        if (!c.connected) rig.standIn.reset();  // nothing answers any more
        rig.screen()->projectsClicked();
        ASSERT_TRUE(rig.spinUntil([&] { return rig.screen()->dottedWarning()->isVisible(); })) << c.shot;
        EXPECT_EQ(rig.screen()->dottedWarningText()->text(), c.warning);
        if (c.connected) EXPECT_EQ(rig.screen()->createMessage()->text(), "0 published projects...");
        EXPECT_FALSE(rig.screen()->projectsTableView()->isVisible()) << c.shot;
        // The warning must be the topmost thing at its centre, not merely visible under the empty
        // table.
        EXPECT_TRUE(inFront(rig.screen()->dottedWarning())) << c.shot;
        // The warning's text is drawn in the window.
        const QImage image = rig.shot(c.shot);
        // The label's rectangle is mapped into window coordinates so the shot can be cropped to it
        // and searched for the dashed-line text colour.
        const QRect text(rig.screen()->dottedWarningText()->mapTo(rig.qtShell->mainWindow(), QPoint(0, 0)),
                         rig.screen()->dottedWarningText()->size());
        EXPECT_TRUE(hasColour(image.copy(text), Colours::dashedLineText())) << c.shot;
    }
}

// "Remove" on a recent row: both screens end showing the store's list, whichever of them answers
// the notice first (the one made first does), and the last removal leaves no recent pane.
TEST(new_project_rig, RemovingRecentsShowsOnBothScreens) {
    // Showing the dashboard before goToCreateView makes it the first of the two screens; otherwise
    // the new-project screen is made first. Either way both recent lists must end matching the
    // store.
    for (const bool dashboardFirst : {false, true}) {
        NewProjectRig rig;
        for (const char* name : {"Blog", "Shop"}) {
            const fs::path folder = rig.root / name;
            fs::create_directories(folder);
            std::ofstream(folder / "vantrel.json") << ordered_json{{"projectName", name}}.dump();
            rig.recent.add(folder.string());
        }
        if (dashboardFirst) rig.qtShell->showScreen(Screen::Working);
        rig.delegate->goToCreateView();
        rig.qtShell->showScreen(Screen::Working);
        WorkingViewController* dashboard = rig.qtShell->dashboard();
        NewProjectViewController* screen = rig.screen();
        ASSERT_TRUE(dashboard && screen);
        dashboard->recentClick();
        TableView* rows = dashboard->recentsTableView();
        ASSERT_EQ(rows->numberOfRows(), 2);

        // drain runs whatever the click queued, so both screens have updated before the checks.
        rowOf(rows, 1)->removeRecentButton()->click();
        MainQueue::drain();
        EXPECT_EQ(rig.recent.list(), std::vector<std::string>{(rig.root / "Shop").string()});
        EXPECT_EQ(rows->numberOfRows(), 1) << "dashboard first: " << dashboardFirst;
        EXPECT_EQ(screen->recentsTableView()->numberOfRows(), 1) << "dashboard first: " << dashboardFirst;
        ASSERT_TRUE(rowOf(rows, 0));
        EXPECT_TRUE(rowOf(rows, 0)->titleAndBody()->text().startsWith("Shop\n"));

        rowOf(rows, 0)->removeRecentButton()->click();
        MainQueue::drain();
        QApplication::processEvents();
        EXPECT_EQ(rows->numberOfRows(), 0) << "dashboard first: " << dashboardFirst;
        // With no recents left, the dashboard hides the table and disables its recent button.
        EXPECT_FALSE(rows->isVisible()) << "the issues pane again";
        EXPECT_FALSE(dashboard->recentButton()->isEnabled()) << "dashboard first: " << dashboardFirst;
        EXPECT_EQ(screen->recentsTableView()->numberOfRows(), 0);
        EXPECT_TRUE(screen->recentButton()->isCellDisabled());
    }
}

// The main window around the new-project screen at the program's start, at the default size, and
// after leaving a project: no project's status strip or name, and the drop area whole.
TEST(new_project_rig, WindowFollowsTheNewProjectScreen) {
    NewProjectRig rig;
    QMainWindow* window = rig.qtShell->mainWindow();
    window->resize(900, 600);
    // A failed ASSERT inside this lambda returns only from the lambda, so the test's later steps
    // still run.
    auto check = [&](const char* when) {
        NewProjectViewController* screen = rig.screen();
        ASSERT_TRUE(screen) << when;
        QApplication::processEvents();
        EXPECT_EQ(rig.qtShell->currentScreen(), screen) << when;
        EXPECT_EQ(window->windowTitle(), "Vantrel") << when;
        EXPECT_EQ(rig.qtShell->titleStrip()->title(), "Vantrel") << when;
        EXPECT_FALSE(rig.qtShell->statusBar()->isVisible()) << when;
        // The drop area lies whole inside the screen, and the screen inside the window.
        const QRect drop = screen->dropView()->geometry().translated(screen->dropView()->parentWidget()->pos());
        EXPECT_TRUE(screen->rect().contains(drop)) << when;
        EXPECT_GE(drop.height(), 100) << when;
        const QRect shown(screen->mapTo(window, QPoint(0, 0)), screen->size());
        EXPECT_TRUE(window->rect().contains(shown)) << when;
    };
    rig.delegate->applicationDidFinishLaunching();
    // Wait until the new-project screen exists and is current before checking the window.
    ASSERT_TRUE(rig.spinUntil([&] { return rig.screen() && rig.qtShell->currentScreen() == rig.screen(); }));
    check("at the start");
    rig.shot("start-900x600");

    const fs::path blog = rig.root / "blog";
    fs::create_directories(blog);
    // No serverPort in this file; the project still opens onto the dashboard, and the window title
    // takes its name.
    std::ofstream(blog / "vantrel.json") << R"({"projectName":"Blog","type":"vantrel","serverHostname":"127.0.0.1"})";
    std::ofstream(blog / "index.html") << "<p>Blog</p>";
    rig.delegate->applicationOpenFile(blog.string());
    ASSERT_TRUE(rig.spinUntil([&] { return rig.qtShell->dashboard() && rig.qtShell->currentScreen() == rig.qtShell->dashboard(); }));
    EXPECT_EQ(window->windowTitle(), "Blog - Vantrel");
    EXPECT_EQ(rig.qtShell->titleStrip()->title(), "Blog");
    // Going back to the new-project screen must clear the title, status strip and project name
    // again.
    rig.delegate->goToCreateView();
    check("after leaving the project");
}

TEST(new_project_rig, DeleteThroughTheSheet) {
    NewProjectRig rig([](ordered_json& data, const fs::path& dir) { publishedP45(data, dir, "http://127.0.0.1:9"); });
    rig.delegate->goToCreateView();
    NewProjectViewController* screen = rig.screen();
    screen->projectsClicked();
    ASSERT_TRUE(rig.spinUntil([&] { return screen->projectsTableView()->numberOfRows() == 30; }));
    // Clicks the sheet's button with this text and returns the sheet's informative text, or an
    // empty string when no sheet shows.
    auto pressOnSheet = [&](const char* button) {
        QMessageBox* box = rig.sheet();
        if (!box) return std::string();
        const std::string text = box->informativeText().toStdString();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
        QApplication::processEvents();
        return text;
    };

    // Row 2 is Project 3; the warning names it, and Cancel sends no delete request.
    rowOf(screen->projectsTableView(), 2)->deletePublishedClick();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.sheet() != nullptr; }));
    EXPECT_EQ(rig.sheet()->text(), "Warning!");
    EXPECT_TRUE(rig.sheet()->informativeText().endsWith("Project 3"));
    pressOnSheet("Cancel");
    EXPECT_TRUE(rig.requestsTo("/v2/deletepublished").empty());

    // With a forced 500, the request still goes out with id=p3, yet after 300 ms the list still
    // holds 30 rows and no sheet reports the failure.
    rig.standIn->force("/v2/deletepublished", vantrel::testing::Forced::answer(500, R"({"Status":500})"));
    rowOf(screen->projectsTableView(), 2)->deletePublishedClick();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.sheet() != nullptr; }));
    pressOnSheet("OK");
    ASSERT_TRUE(rig.spinUntil([&] { return rig.requestsTo("/v2/deletepublished").size() == 1; }));
    EXPECT_EQ(rig.requestsTo("/v2/deletepublished")[0].query(), "id=p3");
    MainQueue::runUntil([] { QApplication::processEvents(); return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(screen->projectsTableView()->numberOfRows(), 30);
    EXPECT_FALSE(rig.sheet()) << "a refusal shows nothing";

    // With a default Forced for the path, the delete succeeds, the row goes and the count drops
    // from 45 to 44.
    rig.standIn->force("/v2/deletepublished", vantrel::testing::Forced());
    rowOf(screen->projectsTableView(), 2)->deletePublishedClick();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.sheet() != nullptr; }));
    pressOnSheet("OK");
    ASSERT_TRUE(rig.spinUntil([&] { return screen->projectsTableView()->numberOfRows() == 29; }));
    EXPECT_EQ(screen->createMessage()->text(), "44 published projects...");
}

TEST(new_project_rig, DownloadWantsAnEmptyFolder) {
    NewProjectRig rig([](ordered_json& data, const fs::path& dir) { publishedP45(data, dir, "http://127.0.0.1:9"); });
    rig.delegate->goToCreateView();
    NewProjectViewController* screen = rig.screen();
    screen->projectsClicked();
    ASSERT_TRUE(rig.spinUntil([&] { return screen->projectsTableView()->numberOfRows() == 30; }));
    const fs::path full = rig.root / "full";
    fs::create_directories(full);
    // An empty .keep file is enough to make the folder count as not empty.
    std::ofstream(full / ".keep") << "";
    // Row 0's download asks for a folder through a directory sheet, which the panels double
    // records.
    rowOf(screen->projectsTableView(), 0)->downloadClick();
    ASSERT_EQ(rig.panels.directorySheets.size(), 1u);
    EXPECT_EQ(rig.panels.directorySheets[0].message, "Now select or create an empty folder for your project");
    // Answers the folder sheet with `full`; the refusal shows as a sheet and no download is asked
    // for.
    rig.panels.directorySheets[0].chosen(full.string());
    ASSERT_TRUE(rig.spinUntil([&] { return rig.sheet() != nullptr; }));
    EXPECT_EQ(rig.sheet()->informativeText(),
              "The selected directory is not empty - please select or create a new directory");
    EXPECT_TRUE(rig.requestsTo("/v2/downloadPublished").empty());
}

TEST(new_project_rig, SimpleDialogWritesASimpleModeProject) {
    NewProjectRig rig;
    const fs::path site = rig.root / "site";
    fs::create_directories(site / "css" / "src");
    fs::create_directories(rig.root / "site2");
    std::ofstream(site / "index.html") << "<p>hi</p>";
    // The path ends in a slash; the drop still opens the simple-mode dialog.
    rig.delegate->droppedFolder(site.string() + "/");
    auto* dialog = qobject_cast<SimpleDialogViewController*>(rig.qtShell->currentScreen());
    ASSERT_TRUE(dialog);
    QApplication::processEvents();

    const QImage image = rig.shot("simple-dialog");
    auto centre = [&](QWidget* w) { return w->mapTo(rig.qtShell->mainWindow(), w->rect().center()); };
    auto at = [&](QPoint p) { return image.pixelColor(p); };
    // Each cell's colour is sampled 14 pixels below its centre.
    EXPECT_EQ(at(centre(dialog->simpleContinueCell()) + QPoint(0, 14)), QColor(0, 174, 239));
    EXPECT_EQ(at(centre(dialog->simpleTellMeMoreCell()) + QPoint(0, 14)), QColor(83, 83, 83));
    EXPECT_EQ(at(centre(dialog->simpleCancelCell()) + QPoint(0, 14)), QColor(98, 195, 146));
    // Hovered, through the window's own events.
    QWindow* handle = rig.qtShell->mainWindow()->windowHandle();
    ASSERT_TRUE(handle);
    QPoint p = centre(dialog->simpleContinueCell());
    // An enter event on the cell, with its local and window positions, stands for the pointer
    // arriving; the hovered colour is read from the cell's own grab.
    QEnterEvent enter(QPointF(dialog->simpleContinueCell()->rect().center()), QPointF(p), QPointF(p));
    QApplication::sendEvent(dialog->simpleContinueCell(), &enter);
    QApplication::processEvents();
    const QImage hovered = dialog->simpleContinueCell()->grab().toImage();
    EXPECT_EQ(hovered.pixelColor(hovered.width() / 2, hovered.height() / 2 + 14), QColor(0, 150, 206));

    // modalAnswers are used in order, one per folder chooser: css/src inside the site first, then
    // site2, which lies outside it.
    rig.panels.modalAnswers = {(site / "css" / "src").string(), (rig.root / "site2").string()};
    dialog->styleChooser()->mouseDown();
    // Shown relative to the project folder: <site>/css/src becomes css/src.
    EXPECT_EQ(dialog->styleChooser()->text(), "css/src");
    dialog->scriptChooser()->mouseDown();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.sheet() != nullptr; }));
    EXPECT_EQ(rig.sheet()->text(), "Warning");
    EXPECT_EQ(rig.sheet()->informativeText(), "Please only select folders within your project directory!");
    rig.sheet()->buttons().front()->click();
    QApplication::processEvents();
    // The refused choice leaves the script field empty.
    EXPECT_EQ(dialog->scriptChooser()->text(), "");

    dialog->hostname()->setText("localhost:8080");
    rig.panels.modalAnswers = {site.string()};
    dialog->prelocationChooser()->mouseDown();
    // Choosing the project folder itself is shown as "/".
    EXPECT_EQ(dialog->prelocationChooser()->text(), "/");
    // Continue writes vantrel.json into the dropped folder before returning, so it is read back at
    // once; the refused script output is written as null.
    press(dialog->simpleContinueCell());
    const auto written = json::parse(Utilities::stringWithContentsOfFile((site / "vantrel.json").string()));
    ASSERT_TRUE(written);
    EXPECT_EQ((*written.value)["type"], "simple");
    EXPECT_EQ((*written.value)["simpleModePartnerServer"], "localhost:8080");
    EXPECT_EQ((*written.value)["preprocessorLocations"], ordered_json::array({"/"}));
    EXPECT_EQ((*written.value)["preprocessorStyleOutput"], "css/src");
    EXPECT_TRUE((*written.value)["preprocessorScriptOutput"].is_null());
}

TEST(new_project_rig, SimpleDialogCancelAndTellMeMore) {
    NewProjectRig rig;
    const fs::path site = rig.root / "site";
    fs::create_directories(site);
    std::ofstream(site / "index.html") << "<p>hi</p>";
    rig.delegate->droppedFolder(site.string());
    auto* dialog = qobject_cast<SimpleDialogViewController*>(rig.qtShell->currentScreen());
    ASSERT_TRUE(dialog);
    // Tell me more opens the help base with /simple?warn=true; Cancel remembers no working folder
    // and returns to the new-project screen.
    press(dialog->simpleTellMeMoreCell());
    EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"https://docs.example.test/simple?warn=true"});
    press(dialog->simpleCancelCell());
    EXPECT_FALSE(rig.defaults.string("workingDirectory"));
    EXPECT_EQ(rig.qtShell->currentScreen(), rig.screen());
}

TEST(new_project_rig, TermsViewAndAgreeThenSettings) {
    NewProjectRig rig;
    // With an older version number stored, start-up shows the terms sheet.
    rig.defaults.setString("versionNumber", "Version 0.0.1");
    rig.delegate->applicationDidFinishLaunching();
    TermsWindowController* terms = rig.qtShell->termsController();
    ASSERT_TRUE(terms);
    ASSERT_TRUE(terms->isVisible());
    terms->viewTermsButton()->click();
    EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"https://account.example.test/terms.html"});
    EXPECT_TRUE(terms->isVisible()) << "the sheet stays";
    // Agreeing stores "agreed" under termsandconditions1, and start-up goes on to the new-project
    // screen.
    terms->agreeButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(rig.defaults.string("termsandconditions1"), std::optional<std::string>("agreed"));
    ASSERT_TRUE(rig.spinUntil([&] { return rig.qtShell->currentScreen() == rig.screen() && rig.screen(); }));

    rig.delegate->whiteSettingsClick();
    auto* settings = qobject_cast<SettingsViewController*>(rig.qtShell->currentScreen());
    ASSERT_TRUE(settings);
    // A second click returns the same settings screen rather than a new one.
    rig.delegate->whiteSettingsClick();
    EXPECT_EQ(rig.qtShell->currentScreen(), settings) << "made once";
    const QImage before = settings->grab().toImage();
    // Each tab is clicked three times, and the picture afterwards must equal the one taken before.
    for (auto* tab : {settings->generalButton(), settings->templatesButton(), settings->preprocessorsButton(),
                      settings->optimiseButton()})
        for (int i = 0; i < 3; ++i) tab->click();
    QApplication::processEvents();
    EXPECT_EQ(settings->grab().toImage(), before);
    rig.shot("settings");
}

TEST(new_project_rig, BoilerplateDownloadIntoTheRememberedFolder) {
    // The zip for alpha has every entry under alpha-master/, with a directory entry first; beta
    // gets no archive.
    NewProjectRig rig([](ordered_json&, const fs::path& dir) {
        vantrel::testing::writeZip(dir / "archives" / "TeamVantrelBoilerplates" / "alpha.zip",
                                   {{"alpha-master/", "", S_IFDIR | 0755},
                                    {"alpha-master/index.html", "<p>alpha</p>"},
                                    {"alpha-master/vantrel.json", R"({"projectName": "alpha", "type": "vantrel"})"}});
    });
    const fs::path site = rig.root / "site";
    fs::create_directories(site);
    rig.defaults.setString("workingDirectory", site.string());
    rig.delegate->goToCreateView();
    NewProjectViewController* screen = rig.screen();
    // With a remembered working folder, the message names its last component, "site".
    EXPECT_EQ(screen->createMessage()->text(), "Select a boilerplate for \"site\"");
    ASSERT_TRUE(rig.spinUntil([&] { return screen->boilerplates().size() == 3; }));

    // beta has no archive: the warning, and this screen without its progress box. The desktop
    // has no notification service: the warning shows in the window.
    rig.notifier.serviceAbsent = true;
    // Row 1 is beta: the yellow line appears at once, before the download fails.
    rowOf(screen->boilerplateTableView(), 1)->mouseDown();
    EXPECT_EQ(screen->yellowText()->text(), "Downloading GitHub repo...");
    ASSERT_TRUE(rig.spinUntil([&] { return !rig.notifier.notices.empty(); }));
    EXPECT_EQ(rig.notifier.notices.back().message, "There was a problem downloading from Github");
    EXPECT_TRUE(rig.qtShell->noticeBar()->isVisible());
    // In the window's notice bar, the message is prefixed with "Warning!" and two spaces.
    EXPECT_EQ(rig.qtShell->noticeText()->text(), "Warning!  There was a problem downloading from Github");
    rig.shot("download-problem-in-the-window");
    rig.qtShell->noticeClose()->click();
    EXPECT_FALSE(rig.qtShell->noticeBar()->isVisible());
    ASSERT_TRUE(rig.spinUntil([&] { return screen->yellowLayer()->isHidden(); }));
    EXPECT_EQ(rig.qtShell->currentScreen(), screen);

    // alpha: unpacked into the folder, and the project opens.
    rowOf(screen->boilerplateTableView(), 0)->mouseDown();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.qtShell->currentScreen() == rig.qtShell->dashboard() &&
                                           rig.qtShell->dashboard() != nullptr; }));
    // The archive's top folder is dropped: alpha-master/index.html lands at <site>/index.html.
    EXPECT_EQ(Utilities::stringWithContentsOfFile((site / "index.html").string()), "<p>alpha</p>");
}

TEST(new_project_rig, DownloadIntoAnEmptyFolderFromStorage) {
    if (vantrel::testing::S3StandIn::script().empty()) GTEST_SKIP() << "the S3 stand-in's packages are not installed";
    vantrel::testing::S3StandIn s3;
    ::setenv("VANTREL_S3_ENDPOINT", s3.endpoint().c_str(), 1);
    NewProjectRig rig([](ordered_json& data, const fs::path& dir) {
        publishedP45(data, dir, "http://127.0.0.1:9");
        // The download answer names bucket svc and prefix u1/one/, with the same credentials the
        // storage client below uses to seed the objects.
        data["download"] = {{"AmazonUrl", "https://storage.example.test"}, {"AmazonBucket", "svc"},
                            {"AmazonPrefix", "u1/one/"},                   {"AccessKeyId", "AKT"},
                            {"SecretAccessKey", "SKT"},                    {"Token", "TOKT"}};
    });
    s3::S3Client storage(s3::S3Credentials("AKT", "SKT", "TOKT"), "", s3.endpoint());
    // putObject's result is false on success, as these asserts require.
    ASSERT_FALSE(storage.putObject("svc", "u1/one/index.html", {"<p>one</p>", std::nullopt}, "text/html", "", "", ""));
    ASSERT_FALSE(storage.putObject("svc", "u1/one/css/site.css", {"a{}", std::nullopt}, "text/css", "", "", ""));

    rig.delegate->goToCreateView();
    NewProjectViewController* screen = rig.screen();
    screen->projectsClicked();
    ASSERT_TRUE(rig.spinUntil([&] { return screen->projectsTableView()->numberOfRows() == 30; }));
    const fs::path empty = rig.root / "empty";
    fs::create_directories(empty);
    rowOf(screen->projectsTableView(), 0)->downloadClick();
    ASSERT_EQ(rig.panels.directorySheets.size(), 1u);
    rig.panels.directorySheets[0].chosen(empty.string());
    // The prefix is stripped, so u1/one/css/site.css arrives as <empty>/css/site.css; the 30 s
    // limit allows for the storage round trips.
    ASSERT_TRUE(rig.spinUntil([&] { return fs::exists(empty / "css" / "site.css") && screen->yellowLayer()->isHidden(); },
                              std::chrono::seconds(30)));
    const auto asked = rig.requestsTo("/v2/downloadPublished");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query(), "id=p1");
    EXPECT_EQ(Utilities::stringWithContentsOfFile((empty / "index.html").string()), "<p>one</p>");
    ::unsetenv("VANTREL_S3_ENDPOINT");
}

}  // namespace
