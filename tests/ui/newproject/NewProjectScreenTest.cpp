// The new-project screen over recording ports, offscreen: waking, the gallery and its pages, the
// published list (pages, delete, download), the progress line and the recent list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

#include "ui/RecordingNewProjectPorts.h"
#include "ui/RecordingWorkingPorts.h"
#include "platform/MainQueue.h"
#include "platform/doubles/RecordingSheets.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/RowIconButtonCells.h"
#include "ui/newproject/NewProjectViewController.h"
#include "ui/newproject/ProjectsTableViewController.h"
#include "ui/support/Fonts.h"
#include "ui/support/Spinner.h"
#include "ui/support/TableView.h"
#include "ui/support/TextMeasure.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// The single message expected for every failed request in these tests: a transport error, a reply
// that is not a list, or a failed delete.
constexpr const char* kNoInternet = "Sorry, I couldn't communicate with the Vantrel server, please try again later.";

// Builds one repository element as the listing reply carries it. A discarded json value leaves the
// "description" key out entirely, whereas nullptr stores an explicit null.
ordered_json repo(const std::string& name, ordered_json description) {
    ordered_json r = {{"name", name}, {"full_name", "TeamVantrelBoilerplates/" + name}};
    if (!description.is_discarded()) r["description"] = std::move(description);
    return r;
}

// alpha ("A one-page starter"), beta (description null), gamma (none).
ordered_json listingL3() {
    // All three become gallery entries, and the two without text end up with an empty description.
    return ordered_json::array({repo("alpha", "A one-page starter"), repo("beta", nullptr),
                                repo("gamma", ordered_json(ordered_json::value_t::discarded))});
}

// Makes `count` repositories named prefix plus index. A count of 100 is treated by the screen as a
// full page, which makes scrolling to the end ask for the next page.
ordered_json listing(int count, const std::string& prefix) {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) list.push_back(repo(prefix + std::to_string(i), "d"));
    return list;
}

// Builds a published-projects reply for projects `from` through `to` inclusive, with a separate
// TotalRecords. Project 1's description holds a newline and a tab, which the row later shows as
// spaces. The others have a null description, and SafeName becomes the row id.
ordered_json published(int from, int to, int total) {
    ordered_json projects = ordered_json::array();
    for (int i = from; i <= to; ++i) {
        ordered_json p = {{"Id", "p" + std::to_string(i)},
                          {"Name", "Project " + std::to_string(i)},
                          {"Description", i == 1 ? ordered_json("line1\nline2\tend") : ordered_json(nullptr)},
                          {"SafeName", "http://127.0.0.1:9/p/" + std::to_string(i)}};
        projects.push_back(p);
    }
    return {{"TotalRecords", total}, {"Projects", projects}};
}

// The loop-backed main queue is installed first, so work the screen posts runs inside the test.
// The screen is built only in make(), which lets a test set recents or a remembered folder
// beforehand. `ports` takes `rows` and `sheets`, so those must be declared before it.
struct Screen : ::testing::Test {
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    RecordingWorkingPorts rows;
    vantrel::testing::RecordingSheets sheets;
    RecordingNewProjectPorts ports{rows, sheets};
    QTemporaryDir dir;
    std::unique_ptr<NewProjectViewController> screen;

    void make() {
        screen = std::make_unique<NewProjectViewController>(ports);
        screen->resize(900, 600);
        screen->show();
        QApplication::processEvents();
    }
    // The screen is destroyed while the loop queue is still installed. Only then is the queue
    // removed, so the next test starts without it.
    ~Screen() override {
        screen.reset();
        MainQueue::install(nullptr);
    }
    // Creates a folder holding a vantrel.json that names the project. Recent rows for such folders
    // start with that name.
    std::string folderWithProject(const std::string& name) {
        const fs::path folder = fs::path(dir.path().toStdString()) / name;
        fs::create_directories(folder);
        std::ofstream(folder / "vantrel.json") << ordered_json{{"projectName", name}}.dump();
        return folder.string();
    }
    // qobject_cast gives null when the row's view is not a boilerplate cell, so callers assert on
    // it before use.
    BoilerplateTableCellView* row(TableView* table, int i) {
        return qobject_cast<BoilerplateTableCellView*>(table->viewAtRow(i));
    }
    // Events are processed before scrolling so layout has settled, and again after, so the scroll
    // handler that asks for the next page has run.
    void scrollToEnd(TableView* table) {
        QApplication::processEvents();
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    std::string heading() const { return screen->createMessage()->text().toStdString(); }
};

// Without recents, waking asks for page 1 of the popular gallery, disables the recent button and
// leaves the progress box hidden. Three wakes plus one click make four requests. There is still
// only one Spinner, at 0.2 opacity and centred at (50, 32), so repeated wakes do not stack
// spinners.
TEST_F(Screen, WakeWithoutRecentsShowsThePopularGalleryAndOneSpinner) {
    make();
    screen->wakeUp();
    ASSERT_EQ(ports.count("github"), 1u);
    EXPECT_EQ(ports.requests[0].args, (ordered_json{{"type", "popular"}, {"page", "1"}}));
    EXPECT_TRUE(screen->recentButton()->isCellDisabled());
    EXPECT_TRUE(screen->popularButton()->isOn());
    EXPECT_TRUE(screen->boilerplateTableView()->isVisible());
    EXPECT_TRUE(screen->loading());
    EXPECT_FALSE(screen->yellowLayer()->isVisible()) << "a wake ends with the progress box hidden";
    EXPECT_TRUE(screen->blueBox()->isVisible());
    screen->popularClick();
    EXPECT_TRUE(screen->yellowLayer()->isVisible()) << "fetching";
    EXPECT_EQ(screen->yellowText()->text(), "Fetching boilerplates, please wait...");

    screen->wakeUp();
    screen->wakeUp();
    EXPECT_EQ(ports.count("github"), 4u);
    EXPECT_EQ(screen->rotatingView()->findChildren<Spinner*>().size(), 1);
    EXPECT_DOUBLE_EQ(screen->rotating()->opacity(), 0.2);
    EXPECT_EQ(screen->rotating()->centre(), QPointF(50, 32));
}

// With recents, waking shows them in the stored order and sends no gallery request.
TEST_F(Screen, WakeWithRecentsShowsThemAndAsksNothing) {
    rows.recent = {folderWithProject("Shop"), folderWithProject("Blog")};
    make();
    screen->wakeUp();
    EXPECT_EQ(ports.count("github"), 0u);
    EXPECT_EQ(heading(), "Open a recent project...");
    EXPECT_TRUE(screen->recentButton()->isOn());
    EXPECT_FALSE(screen->recentButton()->isCellDisabled());
    EXPECT_TRUE(screen->recentsTableView()->isVisible());
    EXPECT_FALSE(screen->boilerplateTableView()->isVisible());
    ASSERT_EQ(screen->recentsTableView()->numberOfRows(), 2);
    EXPECT_TRUE(row(screen->recentsTableView(), 0)->titleAndBody()->text().startsWith("Shop\n"));
    EXPECT_TRUE(row(screen->recentsTableView(), 1)->titleAndBody()->text().startsWith("Blog\n"));
}

// A remembered folder wins over recents: the gallery is requested and the heading names the
// folder's last component. That is "site" for "/home/a/site/", trailing slash and all.
TEST_F(Screen, RememberedFolderAsksForItsBoilerplateEvenWithRecents) {
    rows.recent = {folderWithProject("Shop")};
    ports.folder = "/home/a/site/";
    make();
    screen->wakeUp();
    EXPECT_EQ(ports.count("github"), 1u);
    EXPECT_EQ(heading(), "Select a boilerplate for \"site\"");
    EXPECT_TRUE(screen->recentButton()->isCellDisabled());
    EXPECT_TRUE(screen->boilerplateTableView()->isVisible());
}

// With no entries, row height is 100. Each listed repository gets a download link and an image
// address built from its full_name. A row with an empty description is 120 tall. Otherwise the
// height is the description's wrapped height in Helvetica 12 at rowWidth - 100, plus 120.
TEST_F(Screen, GalleryEntriesRowsAndHeights) {
    make();
    screen->wakeUp();
    EXPECT_EQ(screen->galleryRowHeight(0), 100) << "no entries";
    ports.answerLast("github", listingL3());
    const auto& entries = screen->boilerplates();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].downloadLink, "https://web.test/TeamVantrelBoilerplates/alpha/archive/master.zip");
    EXPECT_EQ(entries[0].image, "https://raw.test/TeamVantrelBoilerplates/alpha/master/package.png");
    EXPECT_EQ(entries[1].descrip, "");
    EXPECT_EQ(entries[2].descrip, "");
    EXPECT_FALSE(screen->loading());
    EXPECT_FALSE(screen->yellowLayer()->isVisible());
    EXPECT_TRUE(screen->blueBox()->isVisible());

    TableView* table = screen->boilerplateTableView();
    ASSERT_EQ(table->numberOfRows(), 3);
    BoilerplateTableCellView* alpha = row(table, 0);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->titleAndBody()->text(), "alpha\nA one-page starter");
    EXPECT_EQ(alpha->rowType(), "");
    EXPECT_TRUE(alpha->boilerplateId().empty());
    // Listed repositories carry no id, so their rows hide the favourite toggle.
    EXPECT_FALSE(alpha->favouriteBox()->isVisible()) << "no favourite toggle without an id";
    EXPECT_EQ(row(table, 1)->titleAndBody()->text(), "beta\n");
    EXPECT_EQ(table->rowHeight(1), 120);
    EXPECT_EQ(table->rowHeight(0),
              TextMeasure::height("A one-page starter", helvetica(12), table->rowWidth() - 100) + 120);

    // A click passes the entry's download link and an empty second part, hence the trailing space
    // in the recorded call.
    alpha->mouseDown();
    ASSERT_FALSE(rows.calls.empty());
    EXPECT_EQ(rows.calls.back(), "chooseBoilerplate " + entries[0].downloadLink + " ");
}

// A transport failure keeps the three entries but hides the table behind the warning. The loading
// flag is not cleared.
TEST_F(Screen, ListingFailures) {
    make();
    screen->wakeUp();
    ports.answerLast("github", listingL3());

    // No connection: the warning; the entries stay, hidden.
    screen->popularClick();
    ports.answerLast("github", std::nullopt, "Could not connect to server");
    EXPECT_EQ(screen->dottedWarningText()->text(), kNoInternet);
    EXPECT_TRUE(screen->dottedWarning()->isVisible());
    EXPECT_FALSE(screen->boilerplateTableView()->isVisible());
    EXPECT_EQ(screen->boilerplates().size(), 3u);
    EXPECT_TRUE(screen->loading()) << "kept set after a failure";

    // Not a list (GitHub's error object, an undecodable body): an empty gallery and the warning.
    for (const auto& reply : {std::optional<ordered_json>(ordered_json{{"message", "API rate limit exceeded"}}),
                              std::optional<ordered_json>()}) {
        screen->popularClick();
        // A new click hides the warning again until its reply arrives.
        EXPECT_FALSE(screen->dottedWarning()->isVisible());
        ports.answerLast("github", reply);
        EXPECT_TRUE(screen->boilerplates().empty());
        EXPECT_EQ(screen->dottedWarningText()->text(), kNoInternet);
        EXPECT_FALSE(screen->boilerplateTableView()->isVisible());
    }

    // Elements that are not repositories are skipped.
    screen->popularClick();
    // The number, the string and the object lacking full_name are skipped. repo("ok", 5) is kept
    // with its non-text description turned into an empty one.
    ports.answerLast("github", ordered_json::array({1, "x", ordered_json{{"name", "n"}}, repo("ok", 5)}));
    ASSERT_EQ(screen->boilerplates().size(), 1u);
    EXPECT_EQ(screen->boilerplates()[0].descrip, "") << "a description that is not text";
}

// A full page of 100 makes scrolling to the end ask for page 2. While that request is pending,
// more scrolling asks nothing. The reply is appended after the existing entries (index 99 is a99,
// index 100 is b0). A page of 20 is short, so no page 3 is requested.
TEST_F(Screen, GalleryPagesAndALateReply) {
    make();
    screen->wakeUp();
    ports.answerLast("github", listing(100, "a"));
    scrollToEnd(screen->boilerplateTableView());
    ASSERT_EQ(ports.count("github"), 2u);
    EXPECT_EQ(ports.last("github").args["page"], "2");
    scrollToEnd(screen->boilerplateTableView());
    EXPECT_EQ(ports.count("github"), 2u) << "asked once while loading";
    ports.answerLast("github", listing(20, "b"));
    ASSERT_EQ(screen->boilerplates().size(), 120u);
    EXPECT_EQ(screen->boilerplates()[99].name, "a99");
    EXPECT_EQ(screen->boilerplates()[100].name, "b0");
    scrollToEnd(screen->boilerplateTableView());
    EXPECT_EQ(ports.count("github"), 2u) << "the last page was not full";

    // A page 2 still under way when a category click asks for page 1: the late reply is dropped.
    screen->popularClick();
    ports.answerLast("github", listing(100, "c"));
    scrollToEnd(screen->boilerplateTableView());
    // The index of the page-2 request is kept so it can be answered after the favourites request
    // has replaced the listing.
    const size_t page2 = ports.requests.size() - 1;
    ASSERT_EQ(ports.requests[page2].args["page"], "2");
    screen->favouritesClick();
    EXPECT_EQ(ports.last("github").args, (ordered_json{{"type", "favourites"}, {"page", "1"}}));
    ports.answerLast("github", listing(100, "d"));
    // The late page-2 reply leaves exactly the 100 favourites entries, so it is dropped, not
    // appended.
    ports.answer(page2, listing(100, "late"));
    ASSERT_EQ(screen->boilerplates().size(), 100u);
    EXPECT_EQ(screen->boilerplates()[0].name, "d0");
}

// Published pages hold 30 projects, and the heading uses TotalRecords. Each row carries type
// "published", SafeName as its row id and Id as its boilerplate id. Rows are 135 tall with the
// download button shown. ⌈45 / 30⌉ = 2, so after page 2 no third request goes out.
TEST_F(Screen, PublishedListPagesTextsAndHeights) {
    make();
    screen->wakeUp();
    screen->projectsClicked();
    ASSERT_EQ(ports.count("getpublished"), 1u);
    EXPECT_EQ(ports.last("getpublished").args, (ordered_json{{"page", "1"}}));
    EXPECT_EQ(screen->yellowText()->text(), "Fetching published projects, please wait...");
    ports.answerLast("getpublished", published(1, 30, 45));
    EXPECT_EQ(heading(), "45 published projects...");
    TableView* table = screen->projectsTableView();
    ASSERT_EQ(table->numberOfRows(), 30);
    BoilerplateTableCellView* first = row(table, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleAndBody()->text(), "Project 1\nline1 line2 end");
    EXPECT_EQ(first->rowType(), "published");
    EXPECT_EQ(first->rowId(), "http://127.0.0.1:9/p/1");
    EXPECT_EQ(first->boilerplateId(), "p1");
    EXPECT_EQ(table->rowHeight(0), 135);
    EXPECT_TRUE(first->downloadButton()->isVisible());

    scrollToEnd(table);
    ASSERT_EQ(ports.count("getpublished"), 2u);
    EXPECT_EQ(ports.last("getpublished").args["page"], "2");
    ports.answerLast("getpublished", published(31, 45, 45));
    EXPECT_EQ(table->numberOfRows(), 45);
    scrollToEnd(table);
    EXPECT_EQ(ports.count("getpublished"), 2u) << "page 2 of ⌈45 / 30⌉";

    // Pane opened again: page 1 replaces. Empty: the warning and a count of 0.
    screen->projectsClicked();
    ports.answerLast("getpublished", ordered_json{{"TotalRecords", 0}, {"Projects", ordered_json::array()}});
    EXPECT_EQ(heading(), "0 published projects...");
    EXPECT_EQ(screen->dottedWarningText()->text(), "You have not published any projects yet");
    EXPECT_EQ(table->numberOfRows(), 0);
}

// Without TotalRecords, or with a non-number, the heading counts the listed projects: 1, then 2. A
// numeric Id becomes the text "17", and markup in a name is simply stored. A "Projects" value that
// is not a list gives no rows, yet the heading keeps TotalRecords 4.
TEST_F(Screen, PublishedReplyOddities) {
    make();
    struct Case {
        ordered_json reply;
        int rows;
        std::string heading, firstId;
    } cases[] = {
        {{{"Projects", ordered_json::array({{{"Id", 17}, {"Name", "<img src=x>"}}})}}, 1, "1 published projects...", "17"},
        {{{"TotalRecords", "many"}, {"Projects", ordered_json::array({{{"Id", "a"}}, {{"Id", "b"}}})}},
         2, "2 published projects...", "a"},
        {{{"TotalRecords", 4}, {"Projects", "not a list"}}, 0, "4 published projects...", ""},
    };
    for (const auto& c : cases) {
        screen->projectsClicked();
        ports.answerLast("getpublished", c.reply);
        SCOPED_TRACE(c.reply.dump());
        EXPECT_EQ(screen->projectsTableView()->numberOfRows(), c.rows);
        EXPECT_EQ(heading(), c.heading);
        if (c.rows) EXPECT_EQ(screen->projectsTableViewController().projects()[0].pId, c.firstId);
    }
    screen->projectsClicked();
    ports.answerLast("getpublished", published(1, 1, 1));
    // Clearing the record makes the next answerLast reach only the request sent by the following
    // click.
    ports.requests.clear();
    screen->projectsClicked();
    ports.answerLast("getpublished", std::nullopt, "offline");
    EXPECT_EQ(screen->dottedWarningText()->text(), kNoInternet);
}

// A deletePublished notice opens a confirmation sheet naming the project found by id. Cancelling
// sends nothing. Confirming sends deletepublished with projectId. Status 500 leaves rows and count
// as they were, and status 200 removes the row and lowers the total from 45 to 44.
TEST_F(Screen, DeletePublished) {
    make();
    screen->projectsClicked();
    ports.answerLast("getpublished", published(1, 30, 45));

    auto ask = [&](const std::string& id) { rows.centre.post("deletePublished", {{"deletePublished", id}}); };
    ask("p3");
    ASSERT_EQ(sheets.waiting.size(), 1u);
    EXPECT_EQ(sheets.waiting.front().messageText, "Warning!");
    EXPECT_EQ(sheets.waiting.front().informativeText, "Please confirm you wish to delete the project: Project 3");
    EXPECT_EQ(sheets.waiting.front().buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // kAlertFirstButtonReturn + 1 is the second button, Cancel.
    sheets.endFront(kAlertFirstButtonReturn + 1);
    EXPECT_EQ(ports.count("deletepublished"), 0u) << "cancelled";

    ask("p3");
    sheets.endFront(kAlertFirstButtonReturn);
    ASSERT_EQ(ports.count("deletepublished"), 1u);
    EXPECT_EQ(ports.last("deletepublished").args, (ordered_json{{"projectId", "p3"}}));
    ports.answerStatus(std::nullopt, 500);
    EXPECT_EQ(screen->projectsTableView()->numberOfRows(), 30) << "refused: nothing changes";
    EXPECT_EQ(heading(), "45 published projects...");

    ask("p3");
    // Ending the sheet with the double's default result goes ahead with the delete here, as the
    // 200 reply then removes a row.
    sheets.endFront();
    ports.answerStatus(std::nullopt, 200);
    EXPECT_EQ(screen->projectsTableView()->numberOfRows(), 29);
    EXPECT_EQ(heading(), "44 published projects...");
    EXPECT_EQ(screen->totalProjects(), 44);

    ask("p4");
    sheets.endFront();
    ports.answerStatus("offline", std::nullopt);
    EXPECT_EQ(screen->dottedWarningText()->text(), kNoInternet);

    // Nothing listed with the id: the count stays (never below 0).
    screen->projectsClicked();
    ports.answerLast("getpublished", ordered_json{{"TotalRecords", 0}, {"Projects", ordered_json::array()}});
    // With no project of that id, the prompt ends with an empty name and the count stays at 0
    // after a successful delete.
    ask("p9");
    EXPECT_EQ(sheets.waiting.back().informativeText, "Please confirm you wish to delete the project: ");
    sheets.endFront();
    ports.answerStatus(std::nullopt, 200);
    EXPECT_EQ(heading(), "0 published projects...");
}

// A downloadProject notice opens a directory sheet. A folder holding any entry, even a hidden
// .keep file, brings an alert and no port call. An empty folder leads to tryDownload with the
// project id and the path.
TEST_F(Screen, DownloadWantsAnEmptyFolder) {
    make();
    const fs::path full = fs::path(dir.path().toStdString()) / "full";
    const fs::path empty = fs::path(dir.path().toStdString()) / "empty";
    fs::create_directories(full);
    fs::create_directories(empty);
    std::ofstream(full / ".keep") << "";

    rows.centre.post("downloadProject", {{"downloadProject", "p1"}});
    ASSERT_EQ(ports.panelDouble.directorySheets.size(), 1u);
    EXPECT_EQ(ports.panelDouble.directorySheets[0].message, "Now select or create an empty folder for your project");
    ports.panelDouble.directorySheets[0].chosen(full.string());
    ASSERT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(sheets.all[0].informativeText,
              "The selected directory is not empty - please select or create a new directory");
    EXPECT_TRUE(ports.calls.empty());

    rows.centre.post("downloadProject", {{"downloadProject", "p1"}});
    ports.panelDouble.directorySheets[1].chosen(empty.string());
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"tryDownload p1 " + empty.string()}));
}

// Download notices drive the progress line even while the screen is hidden. Start notices set
// their text, show the yellow layer and hide the blue box. Finish notices restore the
// gallery-fetching text and swap the two back.
TEST_F(Screen, ProgressLineFollowsDownloadsWhileHidden) {
    make();
    screen->hide();
    struct Step {
        const char* notice;
        const char* text;
        bool yellow;
    } steps[] = {{"startedDownload", "Downloading GitHub repo...", true},
                 {"finishedDownload", "Fetching boilerplates, please wait...", false},
                 {"startDownloadProject", "Downloading published project...", true},
                 {"endDownloadProject", "Fetching boilerplates, please wait...", false}};
    for (const auto& s : steps) {
        rows.centre.post(s.notice);
        EXPECT_EQ(screen->yellowText()->text(), s.text) << s.notice;
        EXPECT_EQ(!screen->yellowLayer()->isHidden(), s.yellow) << s.notice;
        EXPECT_EQ(screen->blueBox()->isHidden(), s.yellow) << s.notice;
    }
}

// Favourites are matched by boilerplate id, and listed gallery entries have none, so the notice
// marks nothing.
TEST_F(Screen, FavouriteMarksEntriesById) {
    make();
    screen->wakeUp();
    ports.answerLast("github", listingL3());
    rows.centre.post("favourite", {{"favourite", "alpha"}});
    for (const auto& e : screen->boilerplates()) EXPECT_FALSE(e.favourite) << "listed entries carry no id";
}

// removeRecent carries a file URL with a trailing slash, and it still matches the stored folder
// without one. Removing the last recent disables the recent button and falls back to the popular
// gallery, which sends the first gallery request.
TEST_F(Screen, RemovingRecents) {
    const std::string shop = folderWithProject("Shop"), blog = folderWithProject("Blog");
    rows.recent = {shop, blog};
    make();
    screen->wakeUp();
    auto remove = [&](const std::string& folder) {
        rows.centre.post("removeRecent",
                         {{"removeRecent", QUrl::fromLocalFile(QString::fromStdString(folder + "/")).toString().toStdString()}});
    };
    remove(blog);
    EXPECT_EQ(rows.recent, std::vector<std::string>{shop});
    EXPECT_EQ(screen->recentsTableView()->numberOfRows(), 1);
    EXPECT_EQ(ports.count("github"), 0u);
    remove(shop);
    EXPECT_TRUE(rows.recent.empty());
    EXPECT_TRUE(screen->recentButton()->isCellDisabled());
    EXPECT_EQ(ports.count("github"), 1u) << "the popular gallery";
    EXPECT_TRUE(screen->popularButton()->isOn());
}

// The open button forwards newProject and does not stay on. A dropped folder is passed on with its
// path. The private button asks for page 1 of type "private" and sets the generic heading.
TEST_F(Screen, SideMenu) {
    make();
    EXPECT_EQ(screen->recentButton()->toolTip(), "Open a recent project");
    EXPECT_EQ(screen->sharedButton()->toolTip(), "View boilerplates you've created and shared");
    screen->openButton()->click();
    EXPECT_EQ(ports.calls, std::vector<std::string>{"newProject"});
    EXPECT_FALSE(screen->openButton()->isOn());
    screen->droppedFolder("/a/b");
    EXPECT_EQ(ports.calls.back(), "droppedFolder /a/b");
    screen->privateButton()->click();
    EXPECT_EQ(ports.last("github").args, (ordered_json{{"type", "private"}, {"page", "1"}}));
    EXPECT_TRUE(screen->privateButton()->isOn());
    EXPECT_EQ(heading(), "Please select a boilerplate");
}

}  // namespace
