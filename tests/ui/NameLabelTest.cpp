// Names of any length and script in one line: elided at their logical end, laid out in their
// own direction (the dashboard's left column and the title strip).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "UiShots.h"
#include "ui/support/Fonts.h"
#include "ui/support/NameLabel.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kEllipsis = QString(QChar(0x2026));
const QString kRightToLeft = QString::fromUtf8("פרויקט שלי 2024 مشروع");

// The columns holding ink of `image` (drawn in white on black) and, for the few columns at each
// end, how many rows their ink spans: an ellipsis is a row of dots, a letter is taller.
struct NameInk {
    int left = 1 << 20, right = -1;
    int leftRows = 0, rightRows = 0;  // rows with ink in the 6 columns at the left / right end
};
NameInk nameInkOf(const QImage& image) {
    NameInk ink;
    auto lit = [&](int x, int y) { return qGray(image.pixel(x, y)) > 100; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (lit(x, y)) ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
    for (int y = 0; y < image.height(); ++y) {
        bool left = false, right = false;
        for (int x = 0; x < image.width(); ++x) {
            if (!lit(x, y)) continue;
            left = left || x < ink.left + 6;
            right = right || x > ink.right - 6;
        }
        ink.leftRows += left;
        ink.rightRows += right;
    }
    return ink;
}

QImage drawnName(NameLabel& label) {
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(NameLabel, ElidedAtTheLogicalEndInTheTextsOwnDirection) {
    const QString longName = "Wide start " + QString(244, QChar('m'));  // 255 bytes
    ASSERT_EQ(longName.toUtf8().size(), 255);
    struct Case {
        QString name;
        Qt::Alignment alignment;
        bool elided;
        Qt::LayoutDirection direction;
        const char* why;
    };
    const Case cases[] = {
        {"Shop", Qt::AlignLeft | Qt::AlignVCenter, false, Qt::LeftToRight, "a short name whole"},
        {longName, Qt::AlignLeft | Qt::AlignVCenter, true, Qt::LeftToRight, "left column, 255 bytes"},
        {longName, Qt::AlignCenter, true, Qt::LeftToRight, "title strip, 255 bytes"},
        {kRightToLeft, Qt::AlignLeft | Qt::AlignVCenter, true, Qt::RightToLeft, "left column, right to left"},
        {kRightToLeft, Qt::AlignCenter, true, Qt::RightToLeft, "title strip, right to left"},
        {QString::fromUtf8("שלי"), Qt::AlignLeft | Qt::AlignVCenter, false, Qt::RightToLeft, "a short right-to-left name"},
    };
    for (const Case& c : cases) {
        NameLabel label(c.name);
        label.setFont(helveticaBold(17));
        QPalette pal = label.palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        label.setPalette(pal);
        label.setAlignment(c.alignment);
        label.resize(130, 24);
        EXPECT_EQ(label.text(), c.name) << c.why;
        EXPECT_EQ(label.textDirection(), c.direction) << c.why;
        const QString shown = label.shownText();
        if (!c.elided) {
            EXPECT_EQ(shown, c.name) << c.why;
        } else {
            ASSERT_TRUE(shown.endsWith(kEllipsis)) << c.why << ": " << shown.toStdString();
            EXPECT_TRUE(c.name.startsWith(shown.chopped(1))) << c.why << ": the start kept, " << shown.toStdString();
            EXPECT_GT(shown.size(), 5) << c.why;
            EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 130) << c.why;
        }
        const NameInk ink = nameInkOf(drawnName(label));
        ASSERT_GE(ink.right, 0) << c.why;
        EXPECT_GE(ink.left, 0) << c.why;
        EXPECT_LE(ink.right, 129) << c.why;
        const bool rtl = c.direction == Qt::RightToLeft;
        if (c.alignment & Qt::AlignHCenter) {
            EXPECT_LE(std::abs((ink.left + ink.right) - 129), 12) << c.why << ": centred";
        } else if (rtl) {
            EXPECT_GE(ink.right, 124) << c.why << ": the start at the right edge";
        } else {
            EXPECT_LE(ink.left, 4) << c.why << ": the start at the left edge";
        }
        if (c.elided) {
            // The ellipsis is a row of dots at the logical end: the left for right-to-left text.
            const int dots = rtl ? ink.leftRows : ink.rightRows, letters = rtl ? ink.rightRows : ink.leftRows;
            EXPECT_LE(dots, 4) << c.why << ": the ellipsis at the " << (rtl ? "left" : "right");
            EXPECT_GE(letters, 8) << c.why << ": letters at the other end";
        }
    }
}
