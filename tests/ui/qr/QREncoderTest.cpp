/*
 * Checks the QR encoder against an independent reference and two external readers. Each test
 * builds `QREncoder` candidates for fixed texts, masks and levels, then either compares the module
 * grid row by row with `referenceRows` or renders the symbol with `readable`, saves it as a PNG
 * and decodes it with zbar and ZXing. Other tests cover input limits, tie-breaking when choosing a
 * mask, out-of-range arguments that must produce no symbol, and the penalty score of an empty
 * candidate.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QRTestSupport.h"
#include "ui/qr/QREncoder.h"
#include "ui/qr/QRMath.h"
#include "ui/qr/QRRSBlock.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

std::string latin1(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const std::u16string kAddress = u"http://192.168.1.10:7774/site/";
// 44 bytes is the longest text that still yields an image; TextLimitsAndBytes expects 45 to fail.
const std::u16string kLongest(44, u'a');

}  // namespace

// Every mask's candidate is the reference encoder's symbol for that mask, module by module, and
// reads back with both decoders at level H.
TEST(QREncoder, EveryMaskMatchesTheReferenceAndDecodes) {
    QTemporaryDir dir;
    for (const auto& text : {kAddress, std::u16string(), kLongest}) {
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE("text of " + std::to_string(text.size()) + ", mask " + std::to_string(mask));
            QREncoder candidate(text, QREncoder::kVersion, QREncoder::kLevelH, mask);
            candidate.encode();
            ASSERT_NE(candidate.matrix(), nullptr);
            // A version v symbol is 17 + 4v modules wide, so 37 means version 5, the version
            // passed to `referenceRows` below.
            ASSERT_EQ(candidate.matrix()->width(), 37);
            EXPECT_EQ(rowsOf(*candidate.matrix()), referenceRows(latin1(text), 5, mask));

            const auto png = std::filesystem::path(dir.path().toStdString()) / ("m" + std::to_string(mask) + ".png");
            ASSERT_TRUE(readable(QREncoder::imageForMatrix(*candidate.matrix())).save(QString::fromStdString(png.string())));
            if (!text.empty()) EXPECT_EQ(zbarText(png), latin1(text));  // zbar reports no empty symbol
            const auto report = zxingReport(png);
            EXPECT_NE(report.find("EC Level: H"), std::string::npos) << report;
            // For an empty text only the label is matched, with no newline required after it.
            const std::string bytes = "\nBytes: " + hexBytes(latin1(text)) + (text.empty() ? "" : "\n");
            EXPECT_NE(report.find(bytes), std::string::npos) << report;
        }
    }
}

TEST(QREncoder, VersionSevenCarriesVersionInformation) {
    for (int mask : {0, 5}) {
        QREncoder candidate(u"version seven", 7, QREncoder::kLevelH, mask);
        candidate.encode();
        ASSERT_NE(candidate.matrix(), nullptr);
        EXPECT_EQ(rowsOf(*candidate.matrix()), referenceRows("version seven", 7, mask)) << "mask " << mask;
    }
}

TEST(QREncoder, TextLimitsAndBytes) {
    struct Case {
        std::u16string text;
        bool image;
    } cases[] = {
        {kLongest, true},
        {std::u16string(45, u'a'), false},
        {u"\u20AC", false},  // a unit above 255
        {u"caf\u00E9", true},
        {u"", true},
    };
    for (const auto& c : cases) {
        const QImage image = QREncoder::encode(c.text);
        // 45 bytes is one too many, U+20AC has no single-byte form, and U+00E9 fits in one byte.
        EXPECT_EQ(!image.isNull(), c.image) << latin1(c.text).size();
        if (image.isNull()) continue;
        EXPECT_EQ(image.size(), QSize(37, 37));
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
        // The image is 37 pixels wide but reports a device-independent size of 63.
        EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(63, 63));
    }

    QTemporaryDir dir;
    const auto png = std::filesystem::path(dir.path().toStdString()) / "cafe.png";
    ASSERT_TRUE(readable(QREncoder::encode(u"caf\u00E9")).save(QString::fromStdString(png.string())));
    EXPECT_NE(zxingReport(png).find("Bytes: 63 61 66 E9"), std::string::npos) << zxingReport(png);
}

TEST(QREncoder, EqualScoresKeepTheLowestMask) {
    // Every mask scores 7, so no later mask is strictly better and mask 0 stays.
    auto best = QREncoder::choose(kAddress, 5, QREncoder::kLevelH, [](const QREncoder&) { return 7; });
    ASSERT_TRUE(best);
    EXPECT_EQ(best->pattern(), 0);
    // A strictly lower score later wins.
    best = QREncoder::choose(kAddress, 5, QREncoder::kLevelH,
                             [](const QREncoder& e) { return e.pattern() == 6 || e.pattern() == 7 ? 1 : 2; });
    // Masks 6 and 7 both score 1; 6 comes first and 7 only ties, so 6 is kept.
    EXPECT_EQ(best->pattern(), 6);
    // The default ranking picks a mask with the lowest penalty of the eight.
    best = QREncoder::choose(kAddress, 5, QREncoder::kLevelH, {});
    for (int mask = 0; mask < 8; ++mask) {
        QREncoder c(kAddress, 5, QREncoder::kLevelH, mask);
        c.encode();
        EXPECT_LE(best->lostPoint(), c.lostPoint());
    }
}

TEST(QREncoder, ProgrammingErrorsBuildNoSymbol) {
    // Each pair has a level outside 0 to 3 or a mask outside 0 to 7.
    for (auto [level, mask] : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{3, 8}, std::pair{3, -1}}) {
        QREncoder c(u"x", 5, level, mask);
        c.encode();
        EXPECT_EQ(c.matrix(), nullptr) << level << "/" << mask;
    }
    EXPECT_TRUE(QREncoder::encode(u"x", 5, 9).isNull());
    QRMatrix m(3, 3);
    // The matrix is 3 wide, so x = 3 is one past the last column.
    EXPECT_THROW(m.setX(3, 0, true), QRError);
    EXPECT_THROW((void)m.getX(0, -1), QRError);
    // A zero argument returns 0 instead of throwing.
    EXPECT_EQ(QRMath::log(0), 0);
    // Leading zero coefficients are dropped, so an all-zero polynomial has length 0.
    EXPECT_EQ(QRPolynomial({0, 0}, 0).length(), 0);
    // Reducing by an empty divisor leaves the dividend unchanged at length 2.
    EXPECT_EQ(QRPolynomial({5, 1}, 0).mod(QRPolynomial({}, 0)).length(), 2);
}

TEST(QREncoder, PenaltyRules) {
    // A candidate not yet built is all light: every row and column is one run of 21 (N1: 3 + 16
    // each), every 2 x 2 block is one colour (N2: 3 each), no finder-like run (N3) and 0 % dark
    // (N4: ten steps of 5 %).
    const int n = 21;
    QREncoder blank(u"", 1, 0, 0);
    // With n = 21 this is 798 + 1200 + 100 = 2098.
    EXPECT_EQ(blank.lostPoint(), 2 * n * (3 + n - 5) + 3 * (n - 1) * (n - 1) + 100);
    QREncoder built(u"", 1, 0, 0);
    built.encode();
    EXPECT_LT(built.lostPoint(), blank.lostPoint());
}
