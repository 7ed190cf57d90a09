// The status strip: bands, texts, faces and the turning mark, drawn offscreen at 400 × 64 and
// saved as out/shots/ui/strip-<code>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include "UiShots.h"
#include "platform/Timer.h"
#include "ui/StatusBar.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/ImageView.h"
#include "ui/support/Spinner.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// Band colours are compared exactly against pixels; kOrangeText is the text colour expected on the
// orange band.
const QColor kOrange(253, 227, 126), kOrangeText(177, 158, 87), kGreen(128, 185, 85), kRed(247, 113, 117);

// The StatusBar runs on ManualTimers, so the mark only turns when a test advances the clock;
// "Shop" is the name that code 101 puts in its message.
struct Strip {
    ManualTimers timers;
    StatusBar bar{timers};
    Strip() {
        bar.setProjectNameSource([] { return std::string("Shop"); });
        bar.resize(400, 64);
    }
    // Saves the picture before returning it, so a failing check still leaves the image to inspect.
    QImage shot(const std::string& name) {
        QImage image = grabImage(&bar);
        saveShot(image, "strip-" + name);
        return image;
    }
};

// `image` drawn whole into a 32 × 32 square filled with `band`.
QImage onBand(const QImage& image, QColor band, int side = 32) {
    QImage out(side, side, QImage::Format_ARGB32);
    out.fill(band);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, side, side), image);
    return out;
}

// The mark's square as it should look: "processing" turned `degrees` clockwise about the
// square's centre, at 0.3 over the band (Qt's positive rotation is clockwise on screen).
QImage turnedMark(double degrees, QColor band) {
    const int side = Spinner::kSide;
    QImage out(side, side, QImage::Format_ARGB32);
    out.fill(band);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.3);
    // Translating to the centre before rotating makes the 32 × 32 image, drawn from (-16, -16),
    // turn about the square's middle rather than its corner.
    p.translate(side / 2.0, side / 2.0);
    p.rotate(degrees);
    p.drawImage(QRectF(-16, -16, 32, 32), AppImages::named("processing"));
    return out;
}

// The mark's square in a 400-wide strip: centred on (365, 30).
QRect markSquare() { return QRect(365 - Spinner::kSide / 2, 30 - Spinner::kSide / 2, Spinner::kSide, Spinner::kSide); }

}  // namespace

// A new strip shows code 100 with no percentage: orange band, the mark visible at 0° and no face.
TEST(StatusStrip, FreshStripWorksWithTheMarkAndTextInItsLineBox) {
    Strip s;
    EXPECT_EQ(s.bar.code(), "100");
    EXPECT_EQ(s.bar.percentage(), "");
    const QImage image = s.shot("fresh");
    EXPECT_EQ(image.pixelColor(2, 2), kOrange);
    EXPECT_EQ(s.bar.look().message, "Working, please wait...");

    // Text pixels lie only inside the line box: x from 21, bottom row 64 - 23.
    const QFontMetricsF metrics(helveticaBold(15));
    // The box runs from the baseline up by the font's ascent plus descent; e.g. if those were 14
    // and 3, top would be floor(41 - 17) = 24.
    const int bottom = 64 - 23, top = static_cast<int>(std::floor(bottom - metrics.ascent() - metrics.descent()));
    long inside = 0, outside = 0;
    // Only pixels in the exact text colour count, each as inside or outside the box; every other
    // pixel is ignored.
    countPixels(image, [&](int x, int y, QColor c) {
        if (c != kOrangeText) return false;
        (x >= 21 && y >= top && y < bottom ? inside : outside)++;
        return true;
    });
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);

    EXPECT_TRUE(s.bar.spinner()->isVisibleTo(&s.bar));
    EXPECT_FALSE(s.bar.faceView()->isVisibleTo(&s.bar));
    // A tolerance of 2 allows for small differences in smooth scaling between the two drawings.
    EXPECT_LE(largestDifference(image.copy(markSquare()), turnedMark(0, kOrange)), 2) << "the mark at 0°";
}

TEST(StatusStrip, CodesDrawTheirBandTextAndFace) {
    struct Case { const char* code; const char* percentage; QColor band; const char* text; const char* face; };
    const Case cases[] = {
        {"500", "0", kRed, "Houston, we have a problem!", "sad-face"},
        {"201", "0", kGreen, "Published successfully", "happy-face"},
        {"200", "", kGreen, "Everything is a-okay!", "happy-face"},
        {"210", "0", kGreen, "Everything is a-okay!", "happy-face"},
        {"404", "0", kGreen, "Everything is a-okay!", "happy-face"},
        {"503", "0", kRed, "Unauthorised!", "sad-face"},
        {"105", "45", kOrange, "Publishing project 45%", nullptr},
        {"105", "abc", kOrange, "Publishing project abc%", nullptr},
        {"101", "0", kOrange, "Publishing project Shop", nullptr},
        {"103", "0", kOrange, "Authenticating...", nullptr},
    };
    // A new strip for each case, so the face or mark left by one code cannot affect the next.
    for (const Case& c : cases) {
        Strip s;
        s.bar.updateStatus(c.code, false, c.percentage);
        // The shot name adds "-<percentage>" only when one is given: "105-45" for the first
        // publishing case, plain "200" for the case with an empty percentage.
        const QImage image = s.shot(std::string(c.code) + (c.percentage[0] ? std::string("-") + c.percentage : ""));
        EXPECT_EQ(image.pixelColor(2, 2), c.band) << c.code;
        EXPECT_EQ(image.pixelColor(399, 63), c.band) << c.code << ": the band covers the whole strip";
        EXPECT_EQ(s.bar.look().message.toStdString(), c.text) << c.code;
        if (c.face) {
            const QImage want = onBand(AppImages::named(c.face), c.band);
            // The face occupies the 32 × 32 square at (348, 16), drawn over its band colour.
            EXPECT_LE(largestDifference(image.copy(348, 16, 32, 32), want), 1) << c.code << " shows " << c.face;
            EXPECT_FALSE(s.bar.spinner()->isVisibleTo(&s.bar)) << c.code;
        } else {
            EXPECT_TRUE(s.bar.spinner()->isVisibleTo(&s.bar)) << c.code;
            EXPECT_FALSE(s.bar.faceView()->isVisibleTo(&s.bar)) << c.code;
        }
    }
}

TEST(StatusStrip, MarkupAndUnknownCodes) {
    Strip s;
    // The percentage is put into the message exactly as passed, markup included.
    s.bar.updateStatus("105", false, "<b>x</b>");
    EXPECT_EQ(s.bar.look().message, "Publishing project <b>x</b>%");

    // An unknown code draws nothing and keeps the face it had.
    s.bar.updateStatus("500", false, "0");
    // 500 comes first so the sad face is showing when the unknown code arrives.
    s.bar.updateStatus("777", false, "12");
    QImage image = s.shot("777");
    // Alpha 0 at the corner means no band was drawn at all.
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    EXPECT_TRUE(s.bar.faceView()->isVisibleTo(&s.bar));
    EXPECT_FALSE(s.bar.spinner()->isVisibleTo(&s.bar));
    // With no band, the face is compared against a transparent ground.
    EXPECT_LE(largestDifference(image.copy(348, 16, 32, 32), onBand(AppImages::named("sad-face"), Qt::transparent)), 1);
    // With the percentage "0" the mark is rebuilt and hidden; the face stays.
    s.bar.updateStatus("777", false, "0");
    EXPECT_FALSE(s.bar.spinner()->isVisibleTo(&s.bar));
    EXPECT_TRUE(s.bar.faceView()->isVisibleTo(&s.bar));
    // The bar still holds an image after the rebuild.
    EXPECT_FALSE(s.bar.currentImage().isNull());
}

TEST(StatusStrip, TheMarkTurnsByTheClockAndRestartsOnlyForANewCode) {
    Strip s;
    s.bar.show();
    s.bar.updateStatus("105", false, "45");
    // 250 ms gives 45°, a rate of 180° a second; the next 250 ms brings it to 90°.
    s.timers.advance(250ms);
    QImage image = s.shot("105-turning");
    EXPECT_NEAR(s.bar.spinner()->angle(), 45.0, 0.01);
    EXPECT_LE(largestDifference(image.copy(markSquare()), turnedMark(45, kOrange)), 2);
    // A difference above 10 from the unturned mark shows the comparison would notice a missing
    // turn.
    EXPECT_GT(largestDifference(image.copy(markSquare()), turnedMark(0, kOrange)), 10) << "the check sees a turn";

    s.bar.updateStatus("105", false, "50");  // progress keeps it turning
    s.timers.advance(250ms);
    EXPECT_NEAR(s.bar.spinner()->angle(), 90.0, 0.01);
    EXPECT_LE(largestDifference(grabImage(&s.bar).copy(markSquare()), turnedMark(90, kOrange)), 2);

    s.bar.todoshowing(true);
    s.bar.repaint();
    EXPECT_NEAR(s.bar.spinner()->angle(), 90.0, 0.01) << "the hub's redraw restarts nothing";

    // A different code sets the angle back to 0.
    s.bar.updateStatus("100", false, "0");
    EXPECT_NEAR(s.bar.spinner()->angle(), 0.0, 0.01);
    s.bar.updateStatus("100", false, "");
    s.bar.updateStatus("104", false, "0");
    // Going through 100, 100 again and 104 still leaves a single Spinner child.
    EXPECT_EQ(s.bar.findChildren<Spinner*>().size(), 1u) << "rebuilding never adds a second mark";
    EXPECT_TRUE(s.bar.spinner()->timerRunning());
    // While the mark turns, exactly one timer is pending on the manual clock.
    EXPECT_EQ(s.timers.pending(), 1u);

    // A face code stops the mark and leaves no timer pending; going back to 100 starts one again,
    // and hiding the strip clears it.
    s.bar.updateStatus("200", false, "0");
    EXPECT_FALSE(s.bar.spinner()->timerRunning());
    EXPECT_EQ(s.timers.pending(), 0u) << "no repaint timer while the face shows";
    s.bar.updateStatus("100", false, "0");
    EXPECT_EQ(s.timers.pending(), 1u);
    s.bar.hide();
    EXPECT_EQ(s.timers.pending(), 0u) << "a hidden strip runs no timer";
}

TEST(StatusStrip, TinyStripsPaintWithoutFault) {
    // Sizes down to 0 × 0 must still paint, and the grab keeps the requested size.
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(5, 5)}) {
        ManualTimers timers;
        StatusBar bar(timers);
        bar.resize(size);
        bar.updateStatus("500", false, "0");
        const QImage image = bar.grab().toImage();
        EXPECT_EQ(image.size(), size);
    }
}
