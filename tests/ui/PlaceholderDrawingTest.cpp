/*
 * Tests the Qt placeholder renderer by asking placeholderReply for paths of the form
 * /_vantrel_placeholder/size[/fill[/label]], decoding the PNG reply with QImage and inspecting its
 * pixels. Installed registers the renderer for as long as a test holds it and uninstalls it
 * afterwards. extentOf finds the bounding rows and columns of pixels that match a predicate.
 * expectedDy recomputes the label's vertical offset from the label font's metrics at 72 dpi. The
 * tests cover font resolution, fill and label colours, centring, size parsing, compression,
 * concurrent requests and the no-application flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>

#include "PlaceholderTestSupport.h"
#include "preview/PlaceholderImage.h"
#include "ui/QtPlaceholderRenderer.h"

using namespace vantrel;

namespace {

struct Installed {
    // Registering in the constructor and installing nullptr in the destructor ties the renderer's
    // lifetime to the test's scope.
    Installed() { registerQtPlaceholderRenderer(); }
    ~Installed() { PlaceholderRenderer::install(nullptr); }
};

QImage decoded(const std::string& png) {
    QImage image;
    // The byte count is passed explicitly; if decoding fails the image stays null, and its size of
    // 0 × 0 fails the later size checks.
    image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return image;
}

QImage fetch(const std::string& path) {
    const auto reply = placeholderReply(path);
    // A non-200 status is recorded as a failure, but its bytes are still decoded, so a later check
    // reports the result too.
    EXPECT_EQ(reply.status, 200) << path;
    return decoded(reply.bytes);
}

// The rows and columns that hold pixels matching `isLabel`.
struct Extent {
    // -1 means nothing was found; all four bounds are set together, so found() needs to check only
    // top.
    int top = -1, bottom = -1, left = -1, right = -1;
    bool found() const { return top >= 0; }
};

template <class Pred>
Extent extentOf(const QImage& image, Pred isLabel) {
    Extent e;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isLabel(QColor(image.pixel(x, y)))) continue;
            if (e.top < 0) e.top = y;
            e.bottom = y;
            // The e.left < 0 test is needed because -1 is smaller than every x and would otherwise
            // never be replaced.
            if (e.left < 0 || x < e.left) e.left = x;
            if (x > e.right) e.right = x;
        }
    }
    return e;
}

// The threshold of 110 on every channel separates label ink from the 0xDC (220) grey fill;
// anti-aliased edge pixels count only when all three channels are below it.
bool isDark(const QColor& c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; }

// dy as the cell works it out on a 72 dpi picture of this size.
int expectedDy(int width, int height) {
    QImage probe(1, 1, QImage::Format_RGB32);
    // 2835 dots per metre is 72 dpi, since 72 / 0.0254 ≈ 2834.6.
    probe.setDotsPerMeterX(2835);
    probe.setDotsPerMeterY(2835);
    // Passing the probe image as the paint device makes the metrics use its 72 dpi rather than the
    // screen's.
    const QFontMetricsF metrics(QtPlaceholderRenderer::labelFont(width, height), &probe);
    // For example, if ascent plus descent were 23.5 px in a 200 px picture, dy = floor(176.5 ×
    // 0.5) = 88.
    return static_cast<int>(std::floor((height - (metrics.ascent() + metrics.descent())) * 0.5));
}

}  // namespace

TEST(PlaceholderDrawing, HelveticaResolvesToNimbusSans) {
    const QFontInfo info(QtPlaceholderRenderer::labelFont(300, 200));
    // Qt names the foundry too when more than one offers the family: "Nimbus Sans [urw]".
    QString family = info.family();
    // The pattern removes only a trailing " [foundry]" suffix, so "Nimbus Sans [urw]" becomes
    // "Nimbus Sans".
    family.remove(QRegularExpression(QStringLiteral(" \\[.*\\]$")));
    EXPECT_EQ(family.toStdString(), "Nimbus Sans")
        << "install fonts-urw-base35: fontconfig maps Helvetica to Nimbus Sans";
}

// The default 300 x 200 picture and the extent of its dark label.
class DefaultPicture : public ::testing::Test {
protected:
    void SetUp() override {
        image = fetch("/_vantrel_placeholder/300x200");
        ASSERT_EQ(image.size(), QSize(300, 200));
        label = extentOf(image, isDark);
        ASSERT_TRUE(label.found());
    }
    // Members are built before SetUp runs, so the renderer is already installed when SetUp fetches
    // the picture.
    Installed installed;
    QImage image;
    Extent label;
};

TEST_F(DefaultPicture, TheFillIsGrey) {
    // (2, 2) lies near the corner, away from the centred label, so it shows the fill alone.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(0xDC, 0xDC, 0xDC));
}

TEST_F(DefaultPicture, TheBlackLabelIsCentred) {
    const int dy = expectedDy(300, 200);
    EXPECT_GE(label.top, dy);
    EXPECT_LE(label.bottom, 200 - dy);
    // The label is centred horizontally when its left margin (label.left) and its right margin
    // (299 − label.right) differ by at most 2 px.
    EXPECT_LE(std::abs(label.left - (299 - label.right)), 2) << "left " << label.left << " right " << label.right;
}

TEST_F(DefaultPicture, TheLabelIsDrawnAt72Dpi) {
    // 20 pt at 72 dpi: digits about 14 px high. At 96 dpi they would be about 19 px.
    EXPECT_GE(label.bottom - label.top + 1, 12);
    EXPECT_LE(label.bottom - label.top + 1, 16);
}

TEST(PlaceholderDrawing, ColourPieces) {
    Installed installed;
    const auto isWhite = [](const QColor& c) { return c == QColor(255, 255, 255); };
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 40 && c.blue() < 40; };
    const struct Case {
        const char* path;
        QColor fill;
        std::function<bool(const QColor&)> label;  // empty: the label is not looked at
    } cases[] = {
        {"/_vantrel_placeholder/300x200/FF0000/FFFFFF", QColor(255, 0, 0), isWhite},
        {"/_vantrel_placeholder/300x200//FF0000", QColor(0, 0, 0), isRed},  // an empty fill is black
        {"/_vantrel_placeholder/300x200/#FF0000", QColor(0, 0, 0), {}},     // "#" is no hex digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QImage image = fetch(c.path);
        EXPECT_EQ(QColor(image.pixel(0, 0)), c.fill);
        // An empty std::function tests false, so the third case checks only the fill.
        if (c.label) EXPECT_TRUE(extentOf(image, c.label).found());
    }
}

TEST(PlaceholderDrawing, EverySizeGivesThatManyPixels) {
    Installed installed;
    const std::pair<const char*, QSize> cases[] = {
        {"/_vantrel_placeholder/120", {120, 120}},   {"/_vantrel_placeholder/1x2x3", {250, 250}},
        {"/_vantrel_placeholder/300X200", {300, 300}}, {"/_vantrel_placeholder/1x1", {1, 1}},
        {"/_vantrel_placeholder/4096x3", {4096, 3}},
    };
    for (const auto& [path, size] : cases) EXPECT_EQ(fetch(path).size(), size) << path;
}

TEST(PlaceholderDrawing, PngIsCompressed) {
    Installed installed;
    // At 3 bytes per pixel, 1000 × 1000 pixels is about 3 MB raw; the limit of 200 × 1024 bytes
    // requires the PNG data to be compressed.
    const auto reply = placeholderReply("/_vantrel_placeholder/1000x1000");
    ASSERT_EQ(reply.status, 200);
    // Uncompressed it would be about 3 MB.
    EXPECT_LT(reply.bytes.size(), 200u * 1024);
    // The reply must begin with the 8-byte PNG signature; the length is given explicitly so the
    // literal is taken byte for byte.
    EXPECT_EQ(reply.bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(PlaceholderDrawing, ParallelRequestsEachGetTheirOwnSize) {
    Installed installed;
    constexpr int kRequests = 16;
    // Both vectors are sized before any thread starts and each thread writes only its own index,
    // so no slot is shared and nothing is reallocated while the threads run.
    std::vector<std::string> bodies(kRequests);
    std::vector<int> statuses(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([i, &bodies, &statuses] {
            // Each thread asks for a different size, so a reply delivered to the wrong request
            // shows up as a size mismatch.
            const auto path = "/_vantrel_placeholder/" + std::to_string(100 + i) + "x" + std::to_string(50 + i);
            auto reply = placeholderReply(path);
            statuses[i] = reply.status;
            bodies[i] = std::move(reply.bytes);
        });
    }
    // Every thread is joined before the results are read.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(statuses[i], 200);
        EXPECT_EQ(decoded(bodies[i]).size(), QSize(100 + i, 50 + i)) << i;
    }
}

TEST(PlaceholderDrawing, WithoutApplicationObjectTheRendererAnswersNothing) {
    // The flag is set by main before the tests run; it must be false, meaning no picture was drawn
    // while no QGuiApplication existed.
    EXPECT_FALSE(test::renderedWithoutApplication);
}
