// The owner-drawn buttons and counters: texts, colours, icons and outlines by their looks, and
// one picture of every cell in its four looks (out/shots/ui/cells.png).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <QPainter>
#include <QTest>

#include "CellTestSupport.h"
#include "UiShots.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateButtonCell.h"
#include "ui/Colours.h"
#include "ui/ColouredButtonCell.h"
#include "ui/DarkButtonCells.h"
#include "ui/HoverButtonCells.h"
#include "ui/RowIconButtonCells.h"
#include "ui/TodoErrorButtonCell.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Pure red and blue serve as the two icon images, so icon pixels can be told from text and fill by
// exact colour.
const QColor kPureRed(255, 0, 0), kPureBlue(0, 0, 255);

// Red is the first image and blue the second; the tests below expect blue on hover and when on.
std::unique_ptr<ActionButtonCell> actionCell() {
    auto cell = std::make_unique<ActionButtonCell>("Boilerplate");
    cell->resize(200, 40);
    cell->setImages(solidImage(kPureRed), solidImage(kPureBlue));
    return cell;
}

// Pixels of exactly `colour` (opaque) and the smallest x among them.
struct Ink {
    long count = 0;
    // 1 << 20 (1,048,576) is wider than any image here, so the first match replaces it; with no
    // match it stays at that value.
    int minX = 1 << 20;
};
Ink ink(const QImage& image, QColor colour) {
    Ink found;
    countPixels(image, [&](int x, int, QColor c) {
        // Only exact colour equality counts, so antialiased edge pixels of the text are not in the
        // tally.
        if (c != colour) return false;
        ++found.count;
        found.minX = std::min(found.minX, x);
        return true;
    });
    return found;
}

}  // namespace

TEST(ActionButtonCell, CountAndTitle) {
    struct Case { const char* number; const char* shown; };
    // Only "1" exactly is singular; the empty count shows the plural title with no number, and
    // "01" or " 1" keep their text as given.
    const Case cases[] = {
        {"1", "1 Boilerplate"}, {"2", "2 Boilerplates"}, {"0", "0 Boilerplates"}, {"", "Boilerplates"},
        {"01", "01 Boilerplates"}, {" 1", " 1 Boilerplates"},  // only "1" exactly is singular
    };
    auto cell = actionCell();
    // Before any updateNumber the title is shown alone and singular.
    EXPECT_EQ(cell->drawnText(), "Boilerplate") << "before any count";
    for (const Case& c : cases) {
        cell->updateNumber(c.number);
        EXPECT_EQ(cell->drawnText(), c.shown) << '"' << c.number << '"';
    }
}

TEST(ActionButtonCell, NormalDisabledAndOnLooks) {
    auto cell = actionCell();
    QImage normal = grabImage(cell.get());
    const Ink text = ink(normal, Colours::actionButton());
    // Over 20 pixels of the exact action colour show the text is drawn; minX at least 40 shows it
    // starts right of the icon.
    EXPECT_GT(text.count, 20);
    EXPECT_GE(text.minX, 40) << "the text starts at x = 40";
    // Pixel (11, 20) lies inside the icon, so it reads the icon image's colour directly.
    EXPECT_EQ(normal.pixelColor(11, 20), kPureRed);

    cell->updateDisabled(true);
    QImage disabled = grabImage(cell.get());
    EXPECT_GT(ink(disabled, Colours::actionButtonDisabled()).count, 20);
    EXPECT_EQ(ink(disabled, Colours::actionButton()).count, 0);
    const QColor icon = disabled.pixelColor(11, 20);
    // Only the RGB bits are compared (mask 0xFFFFFF) because the icon is drawn at 30 % opacity
    // over transparency: alpha near 0.3 * 255 = 76.5, within 1.5.
    EXPECT_EQ(icon.rgb() & 0xFFFFFF, kPureRed.rgb() & 0xFFFFFF);
    EXPECT_NEAR(icon.alpha(), 0.3 * 255, 1.5) << "the icon at 30 % over what is below";
    // Entering while disabled must change nothing: image still red, no pointing-hand cursor, and a
    // grab identical to the disabled one.
    sendEnter(cell.get());
    EXPECT_EQ(cell->shownImage().pixelColor(0, 0), kPureRed) << "no hover while disabled";
    EXPECT_NE(cell->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(largestDifference(grabImage(cell.get()), disabled), 0);
    sendLeave(cell.get());

    cell->updateDisabled(false);
    // The on look: checked shows text in the on colour and the blue image; unchecking brings back
    // red.
    cell->setCheckable(true);
    cell->setChecked(true);
    QImage on = grabImage(cell.get());
    EXPECT_GT(ink(on, Colours::actionButtonOn()).count, 20);
    EXPECT_EQ(on.pixelColor(11, 20), kPureBlue);
    cell->setChecked(false);
    EXPECT_EQ(grabImage(cell.get()).pixelColor(11, 20), kPureRed);
}

TEST(ActionButtonCell, HoverSwapsTheIconAndStoringDisabledWaitsForARepaint) {
    QWidget host;
    host.resize(240, 60);
    // Unlike sendEnter, a shown window with real mouse moves makes Qt deliver its own enter and
    // leave events to the cell.
    auto* cell = new ActionButtonCell("Boilerplate", &host);
    cell->setGeometry(10, 10, 200, 40);
    cell->setImages(solidImage(kPureRed), solidImage(kPureBlue));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Host point (60, 30) is (50, 20) inside the cell at (10, 10); (230, 55) lies right of the
    // cell's x span of 10 to 210, so the pointer leaves it.
    QTest::mouseMove(host.windowHandle(), QPoint(60, 30));
    EXPECT_EQ(cell->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(grabImage(cell).pixelColor(11, 20), kPureBlue) << "the rollover icon";
    QTest::mouseMove(host.windowHandle(), QPoint(230, 55));
    EXPECT_EQ(grabImage(cell).pixelColor(11, 20), kPureRed);

    // Pending events are drained before the counter is attached, so earlier repaint requests are
    // not counted.
    QApplication::processEvents();
    PaintCounter counter(cell);
    // setCellDisabled only stores the flag, so no paint follows; updateDisabled stores it and asks
    // for a repaint.
    cell->setCellDisabled(true);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "storing the flag asks for no redraw";
    cell->updateDisabled(true);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
}

TEST(TodoErrorButtonCell, CountAtTheRightAndTheOnLook) {
    TodoErrorButtonCell cell("Issues");
    cell.resize(120, 40);
    const QImage withCount = grabImage(&cell);
    cell.updateNumber("");
    const QImage without = grabImage(&cell);
    int leftmost = 1 << 20;
    // Any pixel that differs between the grabs with and without a count belongs to the count;
    // leftmost keeps the smallest such x.
    countPixels(withCount, [&](int x, int y, QColor c) {
        if (c != without.pixelColor(x, y)) leftmost = std::min(leftmost, x);
        return false;
    });
    // In a 120-wide cell the count's left edge must be at least 100 - kCountMargin and below 110,
    // so it sits at the right.
    EXPECT_GE(leftmost, 120 - 20 - TodoErrorButtonCell::kCountMargin) << "\"00\" ends inside the right edge";
    EXPECT_LT(leftmost, 110);
    const QColor grey = Colours::lightGrey();
    // The light-grey title: visible pixels whose red is within 3 of the grey's red and whose red
    // equals green.
    EXPECT_GT(countPixels(without, [&](int, int, QColor c) {
                  return c.alpha() > 0 && std::abs(c.red() - grey.red()) <= 3 && c.red() == c.green();
              }),
              10)
        << "the title in light grey";

    cell.updateNumber("00");
    cell.setCheckable(true);
    cell.setChecked(true);
    const QImage on = grabImage(&cell);
    // The on look: background pixel (2, 2) is 50,50,50 and the count is drawn in 193 grey.
    EXPECT_EQ(rgb(on, 2, 2), "50,50,50");
    EXPECT_GT(ink(on, QColor(193, 193, 193)).count, 10);
}

TEST(TodoErrorButtonCell, EveryDigitOfACountShows) {
    // The dashboard's buttons, 200 wide: a count of any length lies whole inside the cell, right
    // of the title, in full size while it fits there.
    for (const char* title : {"Issues", "To-dos"}) {
        TodoErrorButtonCell cell(title);
        cell.resize(200, 40);
        cell.updateNumber("");
        const QImage bare = grabImage(&cell);
        // titleRight is the rightmost visible pixel with no count shown, the right edge of the
        // title.
        int titleRight = -1;
        countPixels(bare, [&](int x, int, QColor c) {
            if (c.alpha() > 0) titleRight = std::max(titleRight, x);
            return false;
        });
        ASSERT_GT(titleRight, 0);
        for (const char* number : {"1", "99", "300", "1000", "100000", "123456789012"}) {
            cell.updateNumber(number);
            const QImage shown = grabImage(&cell);
            int left = 1 << 20, right = -1;
            countPixels(shown, [&](int x, int y, QColor c) {
                if (c == bare.pixelColor(x, y)) return false;
                left = std::min(left, x), right = std::max(right, x);
                return true;
            });
            const QRectF frame = cell.countFrame();
            const QFontMetricsF metrics(cell.countFont());
            // The count frame is exactly the font's advance of the number, with no padding.
            EXPECT_EQ(frame.width(), metrics.horizontalAdvance(number)) << title << " " << number;
            EXPECT_LE(frame.right(), 200 - TodoErrorButtonCell::kCountMargin) << title << " " << number;
            // For whole-pixel edges this puts the frame at least kCountGap right of the title's
            // last pixel.
            EXPECT_GT(frame.left(), titleRight + TodoErrorButtonCell::kCountGap - 1) << title << " " << number;
            EXPECT_LT(right, 200 - 2) << title << " " << number << ": the last digit inside the cell";
            EXPECT_GT(left, titleRight) << title << " " << number << ": the first digit right of the title";
            // The drawn ink spans the digits' advance (less the side bearings).
            EXPECT_GE(right - left + 1, frame.width() / 2) << title << " " << number;
            // Up to six digits keep the full 17 px font; only the twelve-digit count, set last, is
            // expected to shrink.
            if (std::strlen(number) <= 6) EXPECT_EQ(cell.countFont().pixelSize(), 17) << title << " " << number;
        }
        // The loop ends on the twelve-digit number, so this reads the font it was drawn with.
        EXPECT_LT(cell.countFont().pixelSize(), 17) << "twelve digits are drawn smaller";
    }
}

TEST(ColouredButtonCell, CornersAreRoundedByHalfTheSideUpToFour) {
    // Where the fully filled run starts in the edge rows and columns.
    struct Case { int w, h, inset; bool columns; };
    // 100 x 30 and 30 x 100 round by 4, the cap; 100 x 6 rounds by 3, half its height, and its
    // columns are skipped.
    const Case cases[] = {{100, 30, 4, true}, {100, 6, 3, false}, {30, 100, 4, true}};
    for (const Case& c : cases) {
        ColouredButtonCell cell("");
        cell.resize(c.w, c.h);
        const QImage image = grabImage(&cell);
        saveShot(image, "coloured-" + std::to_string(c.w) + "x" + std::to_string(c.h));
        const QColor full = Colours::blueButton();
        // Returns the first index along an edge whose pixel is exactly the full fill, or -1;
        // antialiased corner pixels never match exactly, so the index is where the rounding ends.
        auto firstFull = [&](auto at, int n) {
            for (int i = 0; i < n; ++i)
                if (at(i) == full) return i;
            return -1;
        };
        const int w = c.w, h = c.h;
        EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(i, 0); }, w), c.inset) << w << "x" << h << " top left";
        EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(w - 1 - i, 0); }, w), c.inset) << "top right";
        EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(i, h - 1); }, w), c.inset) << "bottom left";
        EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(w - 1 - i, h - 1); }, w), c.inset) << "bottom right";
        if (c.columns) {
            EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(0, i); }, h), c.inset) << "left top";
            EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(0, h - 1 - i); }, h), c.inset) << "left bottom";
            EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(w - 1, i); }, h), c.inset) << "right top";
            EXPECT_EQ(firstFull([&](int i) { return image.pixelColor(w - 1, h - 1 - i); }, h), c.inset);
        }
        // Top-left and bottom-right corner pixels share the same alpha.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), image.pixelColor(w - 1, h - 1).alpha()) << "all four alike";
    }
}

TEST(ColouredButtonCell, FillFollowsOnAndHoverAndTheSmallFontIsTwelve) {
    ColouredButtonCell cell("Sign in");
    cell.resize(120, 30);
    // Pixel (10, 3) is inside the fill, clear of the corners and the title.
    EXPECT_EQ(grabImage(&cell).pixelColor(10, 3), Colours::blueButton());
    sendEnter(&cell);
    EXPECT_EQ(grabImage(&cell).pixelColor(10, 3), Colours::blueButtonRollover());
    cell.setCheckable(true);
    cell.setChecked(true);
    // Checked is shown while the pointer is still over the cell, so the click colour takes
    // precedence over hover.
    EXPECT_EQ(grabImage(&cell).pixelColor(10, 3), Colours::blueButtonClick()) << "on wins over hover";
    sendLeave(&cell);

    // The title's ink is as high as a 15 or a 12 pixel font makes it.
    auto inkRows = [&] {
        const QImage image = grabImage(&cell);
        int top = 1 << 20, bottom = -1;
        countPixels(image, [&](int, int y, QColor c) {
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) top = std::min(top, y), bottom = std::max(bottom, y);
            return false;
        });
        return bottom - top + 1;
    };
    // "HHHH" has only capitals with no descenders, so its ink height follows the font size.
    cell.setText("HHHH");
    const int large = inkRows();
    cell.setFontSize("small");
    const int small = inkRows();
    EXPECT_EQ(cell.titleFont().pixelSize(), 12);
    EXPECT_LT(small, large);
}

TEST(RowIconButtonCells, ClicksAndStatesSetTheLook) {
    // Remove-recent: a click while hovered returns to rest at once.
    RemoveRecentButtonCell remove("Remove");
    remove.resize(120, 33);
    remove.setImages(solidImage(kPureRed, 15), solidImage(kPureBlue, 15));
    sendEnter(&remove);
    // (7, 16) in a 120 x 33 cell falls inside the 15 px icon.
    EXPECT_EQ(grabImage(&remove).pixelColor(7, 16), kPureBlue);
    EXPECT_EQ(remove.textColor(), Colours::removeRecentButtonRollover());
    // A click while hovered drops the hover at once: red icon at 0.3 alpha and the resting text
    // colour.
    remove.click();
    const QColor icon = grabImage(&remove).pixelColor(7, 16);
    EXPECT_EQ(icon.rgb() & 0xFFFFFF, kPureRed.rgb() & 0xFFFFFF);
    EXPECT_NEAR(icon.alpha(), 0.3 * 255, 1.5);
    EXPECT_EQ(remove.textColor(), Colours::removeRecentButton());

    // Favourite: on keeps its look after the mouse leaves; off returns to rest.
    FavouriteButtonCell favourite("Favourite");
    favourite.resize(120, 33);
    favourite.setCheckable(true);
    favourite.setImages(solidImage(kPureRed, 15), solidImage(kPureBlue, 15));
    sendEnter(&favourite);
    favourite.click();
    sendLeave(&favourite);
    // Entering, clicking and leaving leaves it on, with the blue icon and the on text colour.
    EXPECT_TRUE(favourite.isOn());
    EXPECT_EQ(grabImage(&favourite).pixelColor(7, 16), kPureBlue);
    EXPECT_EQ(favourite.textColor(), Colours::favouritesButtonOn());
    favourite.setState(false);
    EXPECT_FALSE(favourite.isOn());
    EXPECT_EQ(favourite.iconOpacity(), 0.3);
    EXPECT_EQ(favourite.textColor(), Colours::favouritesButton());

    // Download: hover colour, and a state change rests in the remove-recent grey.
    DownloadButtonCell download("Download");
    download.setImages(solidImage(kPureRed, 15), solidImage(kPureBlue, 15));
    sendEnter(&download);
    EXPECT_EQ(download.textColor(), Colours::downloadButtonRollover());
    // For Download, a state change rests in the remove-recent grey with the red image, even while
    // hovered.
    download.setState(true);
    EXPECT_EQ(download.textColor(), Colours::removeRecentButton());
    EXPECT_EQ(download.shownImage().pixelColor(0, 0), kPureRed);
}

TEST(BoilerplateButtonCell, PopularSitsOnePixelLeftOfCentred) {
    BoilerplateButtonCell cell("Popular");
    cell.resize(100, 30);
    const QImage drawn = grabImage(&cell);
    // The reference: the same title drawn centred with the same font and colour, converted to
    // ARGB32 to match the grab's format.
    QImage centred(100, 30, QImage::Format_ARGB32_Premultiplied);
    centred.fill(Qt::transparent);
    {
        QPainter p(&centred);
        CellButton::drawTitle(p, QRectF(0, 0, 100, 30), "Popular", helveticaBold(14), QColor(63, 63, 63));
    }
    centred = centred.convertToFormat(QImage::Format_ARGB32);
    // Drawn columns 0 to 98 against reference columns 1 to 99: a difference of at most 1 means the
    // title is the centred one moved one pixel left.
    EXPECT_LE(largestDifference(drawn.copy(0, 0, 99, 30), centred.copy(1, 0, 99, 30)), 1) << "one pixel left";
    // The unshifted comparison must differ by over 100, so the shifted match is not trivial.
    EXPECT_GT(largestDifference(drawn, centred), 100) << "not where centring puts it";
    // Over 50 visible pixels, so an empty grab cannot pass.
    EXPECT_GT(countPixels(drawn, [](int, int, QColor c) { return c.alpha() > 0; }), 50);
    sendEnter(&cell);
    EXPECT_EQ(rgb(grabImage(&cell), 2, 2), "50,50,50");
}

TEST(DarkButtonCells, OneCornerRadiusAndClassWideHover) {
    struct Case { int h, r; };
    // Heights 20 and 40 give radii 10 and 18: the last full pixel of the bottom row is at 99 - r
    // (89 for height 20), so only the bottom-right corner is rounded.
    for (const Case c : {Case{20, 10}, Case{40, 18}}) {
        GreenButtonCell cell("go");
        cell.resize(100, c.h);
        const QImage image = grabImage(&cell);
        int lastFull = -1;
        for (int x = 0; x < 100; ++x)
            if (image.pixelColor(x, c.h - 1) == QColor(20, 36, 29)) lastFull = x;
        EXPECT_EQ(lastFull, 100 - 1 - c.r) << "height " << c.h;
        EXPECT_EQ(image.pixelColor(99, 0), QColor(20, 36, 29)) << "the other corners are square";
        EXPECT_EQ(image.pixelColor(0, c.h - 1), QColor(20, 36, 29));
    }
    GreenButtonCell first("yes"), second("no");
    first.resize(80, 30);
    second.resize(80, 30);
    sendEnter(&first);
    // Hovering upper-cases the text.
    EXPECT_EQ(first.text(), "YES");
    // Entering one cell changes the fill of another, so the hover colour is shared across the
    // class; leaving restores it.
    EXPECT_EQ(grabImage(&second).pixelColor(5, 5), QColor(31, 62, 49)) << "the hover colour belongs to the class";
    sendLeave(&first);
    EXPECT_EQ(grabImage(&second).pixelColor(5, 5), QColor(20, 36, 29));
    RedButtonCell red("stop");
    red.resize(80, 30);
    // 204 is 0.8 * 255.
    EXPECT_EQ(grabImage(&red).pixelColor(5, 5).alpha(), 204) << "the red cell's fill is 0.8 opaque";
}

TEST(YesButton, ClickSendsNothing) {
    YesButton button;
    button.resize(80, 30);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // A real click through the window; the clicked signal must never fire.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button.text(), "Title");
    // 0.5 * 255 = 127.5 gives 127 and 0.8 * 255 = 204, with alpha 204; each channel may differ by
    // 1.
    EXPECT_TRUE(near(grabImage(&button).pixelColor(1, 1), QColor(127, 204, 0, 204), 1)) << "(0.5, 0.8, 0) at 0.8";
}

TEST(Cells, EveryCellInItsFourLooks) {
    // `fades`: the hovered look cross-fades in over 0.25 s, so at once it still looks normal.
    struct Maker { const char* name; QSize size; std::function<CellButton*()> make; bool fades = false; };
    const QImage red = solidImage(kPureRed), blue = solidImage(kPureBlue);
    const Maker makers[] = {
        {"ActionButtonCell", {200, 40}, [&] { auto* c = new ActionButtonCell("Boilerplate"); c->setImages(red, blue); c->updateNumber("2"); return c; }},
        {"TodoErrorButtonCell", {120, 40}, [] { return new TodoErrorButtonCell("Issues"); }},
        {"ColouredButtonCell", {120, 30}, [] { return new ColouredButtonCell("Sign in"); }},
        {"BoilerplateButtonCell", {100, 30}, [] { return new BoilerplateButtonCell("Popular"); }},
        {"BoilerplateButton", {100, 30}, [] { return new BoilerplateButton("Blog"); }},
        {"FavouriteButtonCell", {120, 33}, [&] { auto* c = new FavouriteButtonCell("Favourite"); c->setImages(red, blue); return c; }},
        {"RemoveRecentButtonCell", {120, 33}, [&] { auto* c = new RemoveRecentButtonCell("Remove"); c->setImages(red, blue); return c; }},
        {"DownloadButtonCell", {120, 33}, [&] { auto* c = new DownloadButtonCell("Download"); c->setImages(red, blue); return c; }},
        {"GreenButtonCell", {120, 30}, [] { return new GreenButtonCell("Publish"); }},
        {"RedButtonCell", {120, 30}, [] { return new RedButtonCell("Delete"); }},
        {"WorldHoverButtonCell", {40, 40}, [] { auto* c = new WorldHoverButtonCell(); c->setImage(AppImages::named("earth")); return c; }},
        {"FolderHoverButtonCell", {40, 40}, [] { auto* c = new FolderHoverButtonCell(); c->setImage(AppImages::named("folder")); return c; }, true},
    };
    const int column = 210, row = 46;
    // Four 210 px columns, one per look, and one 46 px row per maker on a grey background; each
    // look is drawn 4 px in and 3 px down in its slot.
    QImage sheet(4 * column, int(std::size(makers)) * row, QImage::Format_ARGB32);
    sheet.fill(QColor(90, 90, 90));
    QPainter painter(&sheet);
    int y = 0;
    for (const Maker& m : makers) {
        QImage looks[4];
        for (int look = 0; look < 4; ++look) {
            // A fresh cell per look, so no state from one look carries into the next.
            std::unique_ptr<CellButton> cell(m.make());
            cell->resize(m.size);
            cell->setCheckable(true);
            // Look 0 is normal, 1 hovered, 2 checked and 3 disabled; ActionButtonCell is disabled
            // through updateDisabled, the others through setEnabled(false).
            if (look == 1) sendEnter(cell.get());
            if (look == 2) cell->setChecked(true);
            if (look == 3) {
                if (auto* action = dynamic_cast<ActionButtonCell*>(cell.get())) action->updateDisabled(true);
                else cell->setEnabled(false);
            }
            looks[look] = grabImage(cell.get());
            painter.drawImage(look * column + 4, y + 3, looks[look]);
        }
        // Fading cells are skipped because at grab time they still look normal.
        if (!m.fades) {
            EXPECT_NE(largestDifference(looks[0], looks[1]), 0) << m.name << " shows the mouse over it";
        }
        y += row;
    }
    painter.end();
    saveShot(sheet, "cells");
}
