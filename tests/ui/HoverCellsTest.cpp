// The image-swap hover cells and the title strip's help button, hovered the way Qt does it
// offscreen: pointer moves on the window.
#include <gtest/gtest.h>

#include <vector>

#include <QTest>

#include "UiShots.h"
#include "platform/NotificationCenter.h"
#include "ui/ChromeButtonCell.h"
#include "ui/HoverButtonCells.h"
#include "ui/TitleStrip.h"
#include "ui/support/AppImages.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// What was posted on the default centre while it lived: name and sender.
struct Posted {
    // Each posting is kept as a name and sender pair in arrival order, so the tests can check both
    // how many postings came and which came first.
    std::vector<std::pair<std::string, const void*>> seen;
    // Both observers are registered when a Posted is built, so only postings after that point are
    // kept; each callback also checks that no user info came with the notification.
    Observation on = NotificationCenter::defaultCenter().addObserver(
        "hoveron", [this](const Notification& n) { seen.emplace_back(n.name, n.sender); ASSERT_TRUE(n.userInfo.is_null()); });
    Observation off = NotificationCenter::defaultCenter().addObserver(
        "hoveroff", [this](const Notification& n) { seen.emplace_back(n.name, n.sender); ASSERT_TRUE(n.userInfo.is_null()); });
};

// A window holding one 40 × 40 cell at (10, 10).
template <typename Cell>
struct Hosted {
    // host is declared before cell, so it already exists when the cell is made with it as its Qt
    // parent.
    QWidget host;
    Cell* cell = new Cell(&host);
    Hosted() {
        host.resize(200, 100);
        cell->setGeometry(10, 10, 40, 40);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Parking the pointer at (150, 80), outside the cell's 10..49 square, puts the pointer in
        // the window first, so the later move onto the cell is a crossing into it.
        QTest::mouseMove(host.windowHandle(), QPoint(150, 80));
    }
    // (30, 30) is the cell's centre in window coordinates: its origin (10, 10) plus half of 40.
    void enter() { QTest::mouseMove(host.windowHandle(), QPoint(30, 30)); }
    void leave() { QTest::mouseMove(host.windowHandle(), QPoint(150, 80)); }
};

// QImage equality also compares formats, so both sides are converted to ARGB32 first; images whose
// pixels match then compare equal even if they are stored differently.
bool same(const QImage& a, const QImage& b) { return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32); }

}  // namespace

TEST(HoverCells, WorldCellSwapsToItsNamedImageAndBack) {
    const QImage earth = AppImages::named("earth"), earth2 = AppImages::named("earth2");
    ASSERT_FALSE(earth.isNull());
    ASSERT_FALSE(earth2.isNull());
    Hosted<WorldHoverButtonCell> w;
    w.cell->setImage(earth);
    // Posted is built after setImage, so only the pointer moves below can add postings.
    Posted posted;
    w.enter();
    EXPECT_TRUE(same(w.cell->image(), earth2));
    // The 24 × 24 crop at (8, 8) is the middle of the 40 × 40 cell, since (40 − 24) / 2 = 8; it
    // equals earth2 only if earth2 is 24 × 24 and drawn there unscaled.
    EXPECT_TRUE(same(grabImage(w.cell).copy(8, 8, 24, 24), earth2.convertToFormat(QImage::Format_ARGB32)));
    EXPECT_EQ(w.cell->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_EQ(posted.seen.size(), 1u);
    // The sender is compared as the cell's address, so the posting must name this cell and not its
    // host.
    EXPECT_EQ(posted.seen[0], std::make_pair(std::string("hoveron"), static_cast<const void*>(w.cell)));
    w.leave();
    EXPECT_TRUE(same(w.cell->image(), earth));
    EXPECT_EQ(w.cell->cursor().shape(), Qt::ArrowCursor);
    ASSERT_EQ(posted.seen.size(), 2u);
    EXPECT_EQ(posted.seen[1], std::make_pair(std::string("hoveroff"), static_cast<const void*>(w.cell)));
}

TEST(HoverCells, AlternateImageCells) {
    const QImage plain = solidImage(Qt::red, 24), alternate = solidImage(Qt::blue, 24);
    {
        Hosted<CloseHoverButtonCell> c;
        c.cell->setImage(plain);
        c.cell->setAlternateImage(alternate);
        Posted posted;
        c.enter();
        EXPECT_TRUE(same(c.cell->image(), alternate));
        EXPECT_EQ(c.cell->cursor().shape(), Qt::PointingHandCursor);
        c.leave();
        EXPECT_TRUE(same(c.cell->image(), plain));
        EXPECT_TRUE(posted.seen.empty()) << "the close cell posts nothing";
    }
    {
        // Without an alternate image the top cell keeps its image, points, and still posts.
        Hosted<TopHoverButtonCell> t;
        // Only setImage is called here and no alternate image, which is the case the comment above
        // describes.
        t.cell->setImage(plain);
        Posted posted;
        t.enter();
        EXPECT_TRUE(same(t.cell->image(), plain));
        EXPECT_EQ(t.cell->cursor().shape(), Qt::PointingHandCursor);
        t.leave();
        // The cursor set on entering stays after leaving, so the cell has nothing to restore.
        EXPECT_EQ(t.cell->cursor().shape(), Qt::PointingHandCursor) << "nothing kept: leaving changes nothing";
        EXPECT_EQ(posted.seen.size(), 2u);
    }
}

TEST(HoverCells, FolderCellSwapsAtOnceAndPointsOnlyWhenItSwapped) {
    // No Posted is built here, so any postings from the folder cell go unchecked.
    Hosted<FolderHoverButtonCell> f;
    f.cell->setImage(AppImages::named("folder"));
    f.enter();
    EXPECT_TRUE(same(f.cell->image(), AppImages::named("folder2"))) << "the image changes at once; the fade is drawing";
    EXPECT_EQ(f.cell->cursor().shape(), Qt::PointingHandCursor);
    f.leave();
    EXPECT_TRUE(same(f.cell->image(), AppImages::named("folder")));
}

TEST(HoverCells, HelpButtonDimsWhileHovered) {
    TitleStrip strip;
    strip.resize(500, TitleStrip::kHeight);
    strip.helpButton()->setImage(AppImages::named("support"));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    // The callback returns false for every pixel, so countPixels serves only to visit each pixel;
    // the lambda keeps the largest alpha it sees.
    auto strongestAlpha = [&] {
        int best = 0;
        countPixels(grabImage(strip.helpButton()), [&](int, int, QColor c) { best = std::max(best, c.alpha()); return false; });
        return best;
    };
    // (10, 10) is taken to lie off the help button, so this is the undimmed state.
    QTest::mouseMove(strip.windowHandle(), QPoint(10, 10));
    EXPECT_EQ(strongestAlpha(), 255);
    const QPoint centre = strip.helpButton()->geometry().center();
    QTest::mouseMove(strip.windowHandle(), centre);
    // 0.7 × 255 = 178.5, and the tolerance of 1.5 accepts alphas from 177 to 180.
    EXPECT_NEAR(strongestAlpha(), 0.7 * 255, 1.5);
    EXPECT_EQ(strip.helpButton()->cursor().shape(), Qt::ArrowCursor) << "no cursor change";
    QTest::mouseMove(strip.windowHandle(), QPoint(10, 10));
    EXPECT_EQ(strongestAlpha(), 255);
}
