// The interactive views (drop area, resize handle, borderless window, tiles) and the decorative
// views and fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "UiShots.h"
#include "platform/NotificationCenter.h"
#include "ui/Colours.h"
#include "ui/DarkScrollView.h"
#include "ui/DecorativeViews.h"
#include "ui/DragDropView.h"
#include "ui/ResizeDrag.h"
#include "ui/TemplateTextView.h"
#include "ui/TextFields.h"
#include "ui/VantrelWindow.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/TextMeasure.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Records each dropped path in order.
struct RecordingDropTarget : FolderDropTarget {
    std::vector<std::string> dropped;
    void droppedFolder(const std::string& path) override { dropped.push_back(path); }
};

struct TempFolder {
    // Named by process id and test name, so concurrent runs and separate tests use separate
    // folders; the destructor removes the whole tree.
    fs::path root = fs::temp_directory_path() / ("vantrel-ui-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempFolder() { fs::create_directories(root); }
    ~TempFolder() { fs::remove_all(root); }
    fs::path folder(const std::string& name) { fs::create_directories(root / name); return root / name; }
    // Writes one byte and then sets the permissions; the default is owner read and write, while
    // owner_all also makes the file executable.
    fs::path file(const std::string& name, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        std::ofstream(root / name) << "x";
        fs::permissions(root / name, perms);
        return root / name;
    }
};

// The caller owns the returned QMimeData; dragAndDrop deletes it after both events.
QMimeData* urls(const std::vector<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(QList<QUrl>(list.begin(), list.end()));
    return data;
}
QUrl local(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// Sends a drag entering and, when it is accepted, the drop; returns whether the entering was.
struct DragResult { bool accepted; bool highlighted; bool dropAccepted; };
// Both events are built on the stack around the same data, and the drop is sent only when the
// entering was accepted.
DragResult dragAndDrop(DragDropView& view, QMimeData* data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    // The highlight is read between the two events, before the drop can clear it.
    DragResult r{enter.isAccepted(), view.isHighlighted(), false};
    if (r.accepted) {
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
        r.dropAccepted = drop.isAccepted();
    }
    delete data;
    return r;
}

}  // namespace

TEST(DragDropView, OnlyFoldersAreTakenAndOnlyOneIsOpened) {
    TempFolder tmp;
    const fs::path a = tmp.folder("a"), b = tmp.folder("b"), file = tmp.file("f.txt");
    RecordingDropTarget target;
    DragDropView view(target);
    view.resize(160, 120);
    EXPECT_TRUE(view.acceptDrops());
    EXPECT_FALSE(view.isHighlighted());

    {
        // One folder: highlighted while over the area, opened on the drop.
        auto* data = urls({local(a)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(view.isHighlighted());
        const QImage over = grabImage(&view);
        saveShot(over, "drop-over");
        // A difference of 0 means the highlighted view is drawn exactly as the "drop-over" image.
        EXPECT_EQ(largestDifference(over, AppImages::named("drop-over").convertToFormat(QImage::Format_ARGB32)), 0);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
        // The drop clears the highlight and hands the single folder's path to the target once.
        EXPECT_FALSE(view.isHighlighted());
        EXPECT_EQ(target.dropped, std::vector<std::string>{a.string()});
        delete data;
    }
    target.dropped.clear();

    struct Case { const char* what; std::vector<QUrl> list; bool accepted; };
    std::vector<QUrl> many;
    // 10,000 copies of the same folder, to check that a very long list is still taken.
    for (int i = 0; i < 10000; ++i) many.push_back(local(a));
    const Case cases[] = {
        {"a folder and a file", {local(a), local(file)}, false},
        {"two folders", {local(a), local(b)}, true},
        {"a non-local URL", {QUrl("https://example.com/folder")}, false},
        {"a vanished path", {local(tmp.root / "gone")}, false},
        {"10,000 folders", many, true},
    };
    // Accepted cases are dropped as well, yet none of them adds to `dropped`, which the check
    // after the text drag relies on.
    for (const Case& c : cases) {
        const DragResult r = dragAndDrop(view, urls(c.list));
        EXPECT_EQ(r.accepted, c.accepted) << c.what;
        EXPECT_EQ(r.highlighted, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(r.dropAccepted) << c.what;
        }
    }
    // A drag with no file names at all is taken and opens nothing.
    auto* text = new QMimeData;
    text->setText("just text");
    EXPECT_TRUE(dragAndDrop(view, text).dropAccepted);
    EXPECT_TRUE(target.dropped.empty());
    // Afterwards the view is drawn exactly as the plain "drop" image.
    EXPECT_EQ(largestDifference(grabImage(&view), AppImages::named("drop").convertToFormat(QImage::Format_ARGB32)), 0);
}

namespace {

// A 400-wide window at (100, 50) whose height is the content size, with an 8 px grip along its
// bottom edge; each ScrollResize notice on the default centre is counted and must come from the
// grip.
struct ResizeFixture : ResizeHost {
    QWidget window;
    ResizeDrag* grip = nullptr;
    std::vector<double> sizes;
    int scrollResizes = 0;
    // Holds the registration for as long as the fixture exists.
    Observation observation;
    QWidget* resizedWindow() override { return &window; }
    void tableSize(double size) override { sizes.push_back(size); }

    ResizeFixture(int content, int maximum) {
        window.setGeometry(100, 50, 400, content);
        window.setMaximumHeight(maximum);
        grip = new ResizeDrag(*this, &window);
        grip->setGeometry(180, content - 8, 40, 8);
        observation = NotificationCenter::defaultCenter().addObserver(
            "ScrollResize", [this](const Notification& n) {
                EXPECT_EQ(n.sender, grip);
                ++scrollResizes;
            });
    }
    void press(double y) { send(QEvent::MouseButtonPress, y, Qt::LeftButton); }
    void move(double y) { send(QEvent::MouseMove, y, Qt::NoButton); }
    void release(double y) { send(QEvent::MouseButtonRelease, y, Qt::LeftButton); }
    // The local point is fixed and only the global y changes, so the grip's effect follows the
    // global position; the left button counts as held for every event except the release.
    void send(QEvent::Type type, double globalY, Qt::MouseButton button) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(5, 4), QPointF(300, globalY), button, held, Qt::NoModifier);
        QApplication::sendEvent(grip, &event);
    }
};

}  // namespace

TEST(ResizeDrag, DragsTheBottomEdgeWithinTheLimits) {
    {
        ResizeFixture f(500, 800);
        f.press(1000);
        f.move(1050);
        f.move(1100);
        // Pressed at 1000 and moved to 1100: 500 + 100 gives 600, while the top stays at y 50.
        EXPECT_EQ(f.window.height(), 600);
        EXPECT_EQ(f.window.y(), 50) << "the top edge stays";
        EXPECT_EQ(f.scrollResizes, 2) << "one notice per move";
        EXPECT_TRUE(f.sizes.empty()) << "nothing until the release";
        f.release(1100);
        // One report, on the release: 372 is the 600 px height less 228.
        EXPECT_EQ(f.sizes, std::vector<double>{372});
        f.move(1300);
        EXPECT_EQ(f.window.height(), 600) << "moves after the release change nothing";
        f.move(2000);
        f.press(1000);
        f.move(1500);
        // The second drag asks for 600 + 500 = 1100, which the 800 maximum limits.
        EXPECT_EQ(f.window.height(), 800) << "held at the maximum";
        EXPECT_EQ(f.scrollResizes, 3);
    }
    {
        ResizeFixture f(500, 800);
        f.press(1000);
        // Asking for 500 - 200 = 300 stops at the 360 floor.
        f.move(800);
        EXPECT_EQ(f.window.height(), 360) << "held at 360";
        f.release(800);
        EXPECT_TRUE(f.sizes.empty()) << "300 - 228 is not above 360";
    }
    {
        ResizeFixture f(500, 800);
        f.press(1000);
        f.release(1000);
        EXPECT_TRUE(f.sizes.empty()) << "a click alone calls nothing";
        EXPECT_EQ(f.scrollResizes, 0);
    }
    {
        // setMaximumHeight(300) already caps the 500 px window, and the drag downward cannot pass
        // 300.
        ResizeFixture f(500, 300);  // a maximum below 360: the maximum wins
        f.press(1000);
        f.move(1100);
        EXPECT_EQ(f.window.height(), 300);
    }
}

TEST(ResizeDrag, DrawsTheGripAtItsBottomLeft) {
    QWidget window;
    struct Host : ResizeHost {
        // No window is returned, since this test only paints the grip.
        QWidget* resizedWindow() override { return nullptr; }
        void tableSize(double) override {}
    } host;
    ResizeDrag grip(host);
    grip.resize(60, 20);
    const QImage image = grabImage(&grip);
    const QImage want = AppImages::named("grip").convertToFormat(QImage::Format_ARGB32);
    // The grip image is found exactly in the grip's bottom-left corner, and the top-left pixel
    // stays transparent.
    EXPECT_EQ(largestDifference(image.copy(0, 20 - want.height(), want.width(), want.height()), want), 0);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(DecorativeViews, GreyLineSolidTopDashedBox) {
    GreyLine vertical;
    vertical.resize(1, 40);
    const QImage v = grabImage(&vertical);
    // A 1-pixel-wide line is grey along its whole height.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(rgb(v, 0, y), "59,59,59") << y;
    GreyLine horizontal;
    horizontal.resize(200, 3);
    const QImage h = grabImage(&horizontal);
    // A 3-pixel-high line inks only its bottom row; the top row stays transparent.
    EXPECT_EQ(rgb(h, 100, 2), "59,59,59") << "y = 0.5 up from the bottom";
    EXPECT_EQ(h.pixelColor(100, 0).alpha(), 0);

    SolidTop top;
    top.resize(350, 44);
    const QImage t = grabImage(&top);
    saveShot(t, "solid-top");
    EXPECT_EQ(rgb(t, 5, 5), "20,36,28");
    EXPECT_EQ(rgb(t, 345, 5), "20,36,28");
    // The bottom-right corner of a 350 × 44 top is left transparent by the rounding.
    EXPECT_EQ(t.pixelColor(349, 43).alpha(), 0) << "the rounded corner";
    SolidTop wide;
    wide.resize(500, 60);
    const QImage w = grabImage(&wide);
    // At 500 wide, x 400 is beyond the 350-wide shape and stays transparent.
    EXPECT_EQ(w.pixelColor(400, 59).alpha(), 0) << "the shape stays 350 wide";

    DashedBox box;
    box.resize(200, 100);
    const QImage d = grabImage(&box);
    saveShot(d, "dashed-box");
    EXPECT_EQ(d.pixelColor(0, 0).alpha(), 0);
    // Along the top edge, inside the 3 points that show: runs of ink and of nothing.
    std::vector<std::pair<bool, int>> runs;
    // Collects alternating runs of exact dash colour and of transparent pixels across x 20 to 179.
    for (int x = 20; x < 180; ++x) {
        const bool inked = d.pixelColor(x, 1) == Colours::dashedLine();
        const bool empty = d.pixelColor(x, 1).alpha() == 0;
        if (!inked && !empty) continue;  // the soft ends of a dash
        if (runs.empty() || runs.back().first != inked) runs.emplace_back(inked, 0);
        ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 6u);
    // The first and last runs may be cut off by the scan's limits, so only the inner runs are
    // checked: dashes about 12 px, gaps about 6, within 2.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        const int want = runs[i].first ? 12 : 6;
        EXPECT_NEAR(runs[i].second, want, 2) << (runs[i].first ? "dash " : "gap ") << i;
    }
    EXPECT_EQ(countPixels(d.copy(20, 4, 160, 1), [](int, int, QColor c) { return c.alpha() != 0; }), 0)
        << "row 4 lies inside the visible 3 points' edge";
}

TEST(DecorativeViews, FavouritesBoxAndTinySizes) {
    FavouritesBox favourites;
    favourites.resize(200, 60);
    const QImage f = grabImage(&favourites);
    // The middle shows the tint at alpha 20 exactly; the top edge is darker and the bottom corner
    // transparent.
    EXPECT_EQ(f.pixelColor(100, 30).alpha(), 20) << "the tint";
    EXPECT_EQ(f.pixelColor(0, 59).alpha(), 0) << "a rounded bottom corner";
    EXPECT_GT(f.pixelColor(100, 0).alpha(), 20) << "the rule along the top";
    // Each decorative view must paint at 0 × 0, 1 × 1 and 5 × 5, with the grab keeping the
    // requested size.
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(5, 5)}) {
        std::vector<std::unique_ptr<QWidget>> views;
        views.emplace_back(new SolidTop);
        views.emplace_back(new GreyLine);
        views.emplace_back(new DashedBox);
        views.emplace_back(new FavouritesBox);
        for (auto& view : views) {
            view->resize(size);
            EXPECT_EQ(view->grab().size(), size);
        }
    }
}

TEST(DarkScrollView, ScrollerLiesOverTheContent) {
    DarkScrollView view;
    auto* content = new QWidget;
    content->resize(300, 1000);
    view.setWidget(content);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The scroller is a 15 px strip over the right edge, while the viewport keeps the full 300 px
    // width.
    EXPECT_EQ(view.scroller()->geometry(), QRect(285, 0, 15, 200));
    EXPECT_EQ(view.viewport()->geometry(), QRect(0, 0, 300, 200));
    view.scroller()->setValue(100);
    EXPECT_EQ(view.verticalScrollBar()->value(), 100) << "the overlaid scroller scrolls the content";
}

TEST(TextFieldCells, TitleRectangles) {
    // Bounds (3, 4, 100, 40) give x 3 + 10 = 13 and a width of 100 - 10 = 90 for text too wide to
    // fit.
    const QRectF wide = VantrelTextFieldCell::titleRectForBounds(QRectF(3, 4, 100, 40), QSizeF(500, 16));
    EXPECT_EQ(wide, QRectF(13, 9, 90, 16));
    // A 30-wide text fits within 90 and keeps its width; bounds only 8 wide give a width of 0.
    EXPECT_EQ(VantrelTextFieldCell::titleRectForBounds(QRectF(0, 0, 100, 40), QSizeF(30, 16)).width(), 30);
    EXPECT_EQ(VantrelTextFieldCell::titleRectForBounds(QRectF(0, 0, 8, 40), QSizeF(30, 16)).width(), 0);
    // The error cell's text sits at y 8 whatever the height.
    for (double h : {30.0, 300.0}) EXPECT_EQ(ErrorTextFieldCell::titleRectForBounds(QRectF(0, 0, 100, h), 16).y(), 8);

    VantrelTextFieldCell cell;
    cell.resize(100, 40);
    cell.setText("<b>x</b> <img src=x>");
    // Tags are measured as characters instead of being rendered, so the width exceeds 60.
    EXPECT_GT(cell.textSize().width(), 60) << "markup is measured as text";
    EXPECT_EQ(grabImage(&cell).pixelColor(5, 20).alpha(), 0) << "nothing left of x + 10";
    VantrelTextFieldCell empty;
    empty.resize(100, 40);
    // An empty cell paints nothing at all.
    EXPECT_EQ(countPixels(grabImage(&empty), [](int, int, QColor c) { return c.alpha() != 0; }), 0);
}

TEST(TemplateTextView, HeightFollowsTheText) {
    struct NoOpener : TileOpener {
        std::vector<fs::path> opened;
        void open(const fs::path& p) override { opened.push_back(p); }
    } opener;
    TemplateTextView tile(opener, QRect(10, 20, 200, 50));
    tile.setText("short");
    // Asking for a height of 10 with short text still gives 110, the smallest tile height.
    tile.setFrame(QRect(10, 20, 200, 10));
    EXPECT_EQ(tile.geometry(), QRect(10, 20, 200, 110)) << "at least 110";
    QString tall;
    for (int i = 0; i < 12; ++i) tall += "line\n";
    tile.setText(tall);
    tile.setFrame(QRect(10, 20, 200, 10));
    const qreal measured = TextMeasure::height(tall, helvetica(13), 200);
    ASSERT_GT(measured, 110);
    // Taller text sets the height to its measured height rounded up, and x stays at 10.
    EXPECT_EQ(tile.height(), std::ceil(measured));
    EXPECT_EQ(tile.x(), 10);
}

TEST(TemplateTextView, OpensOnlyPlainExistingFiles) {
    TempFolder tmp;
    struct Recording : TileOpener {
        std::vector<fs::path> opened;
        void open(const fs::path& p) override { opened.push_back(p); }
    } opener;
    const fs::path page = tmp.file("index.html");
    const fs::path script = tmp.file("run.sh", fs::perms::owner_all);
    const fs::path entry = tmp.file("app.desktop");
    struct Case { fs::path path; bool opens; };
    // Only the plain, non-executable index.html opens; an executable script, a .desktop entry, a
    // folder, a missing file and an empty path do not.
    const Case cases[] = {{page, true}, {script, false}, {entry, false}, {tmp.folder("dir"), false},
                          {tmp.root / "gone.html", false}, {"", false}};
    for (const Case& c : cases) {
        TemplateTextView tile(opener, QRect(0, 0, 100, 110));
        tile.setCellId(c.path.string());
        opener.opened.clear();
        QTest::mouseClick(&tile, Qt::LeftButton);
        EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u) << c.path;
    }

    // Tiles with a type are selected in place; the container resets the others.
    BoilerplateScrollContainer container;
    auto* first = new TemplateTextView(opener, QRect(0, 0, 100, 110), &container);
    auto* second = new TemplateTextView(opener, QRect(0, 120, 100, 110), &container);
    first->setType("template");
    second->setType("template");
    first->setCellId("one");
    second->setCellId("two");
    opener.opened.clear();
    QTest::mouseClick(first, Qt::LeftButton);
    // Clicking a typed tile records its id as the container's selection and opens nothing.
    EXPECT_EQ(container.selectedItem(), "one");
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(container.selectedItem(), "two");
    // Selecting the second tile clears the first; reset() leaves no selection.
    EXPECT_FALSE(first->selected());
    EXPECT_TRUE(opener.opened.empty());
    container.reset();
    EXPECT_EQ(container.selectedItem(), std::nullopt);
}

TEST(TextFields, GreyAfterFocusAndEditingSecureFieldHidesItsText) {
    QWidget window;
    auto* field = new CustomTextField(&window);
    auto* secure = new CustomSecureTextField(&window);
    secure->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    // After gaining focus the field's text is grey (128, 128, 128), and it stays grey after typing
    // and Return.
    EXPECT_EQ(field->palette().color(QPalette::Text).rgb(), qRgb(128, 128, 128));
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->palette().color(QPalette::Text).rgb(), qRgb(128, 128, 128));
    secure->setFocus();
    QTest::keyClicks(secure, "hunter2");
    EXPECT_EQ(secure->text(), "hunter2");
    // The secure field holds the typed text but does not display it.
    EXPECT_NE(secure->displayText(), "hunter2");
    EXPECT_EQ(secure->palette().color(QPalette::Text).rgb(), qRgb(128, 128, 128));
}

TEST(VantrelWindow, FramelessActiveAndTyped) {
    VantrelWindow window;
    auto* field = new CustomTextField(&window);
    window.resize(300, 200);
    // The window is frameless with a translucent background.
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Typed on the window: the keys go where the window's focus is.
    for (char c : std::string("typed")) QTest::keyClick(window.windowHandle(), c);
    EXPECT_EQ(field->text(), "typed");
}

TEST(AppImages, UnsafeAndUnknownNamesGiveNothing) {
    // Names with path separators, "..", an empty name, a trailing newline or an unknown name all
    // give a null image.
    for (const char* name : {"../x", "/etc/passwd", "", "a/b", "..", "x..y", "processing\n", "no-such-image"})
        EXPECT_TRUE(AppImages::named(name).isNull()) << name;
    EXPECT_FALSE(AppImages::named("processing").isNull());
    // A known name gives its 32 × 32 image.
    EXPECT_EQ(AppImages::named("processing").size(), QSize(32, 32));
}
