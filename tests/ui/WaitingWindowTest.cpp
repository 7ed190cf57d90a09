// The reachability check's waiting window, drawn offscreen.
#include <gtest/gtest.h>

#include <QImage>
#include <QTextBlock>
#include <QTextEdit>
#include <QWidget>

#include "ui/QtWaitingWindow.h"

using namespace vantrel;

// Shows the window with three leading line breaks, then checks its geometry and title-bar flags,
// its text view and the rendered pixels. Last, it checks that hide() releases the window.
TEST(QtWaitingWindow, IsAFixedTitledWindowWithItsTextCentredAndClearBehind) {
    QtWaitingWindow waiting;
    waiting.show("\n\n\nVantrel is checking your internet connection, please wait");
    QWidget* window = waiting.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(350, 150));
    // Equal minimum and maximum sizes pin the window at 350×150.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    QTextEdit* text = waiting.textView();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->font().family(), "Helvetica");
    EXPECT_EQ(text->font().pointSize(), 12);
    EXPECT_EQ(text->toPlainText().toStdString(), "\n\n\nVantrel is checking your internet connection, please wait");
    // The alignment is masked to its horizontal bits, so vertical alignment flags cannot spoil the
    // comparison.
    EXPECT_EQ(text->document()->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // The drawn text sits in the middle, below three empty lines; the rest is see-through.
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(350, 150));
    // Sentinel bounds: right stays -1 unless at least one text pixel is found.
    int left = picture.width(), right = -1, top = picture.height();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 128 && qGray(picture.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    // The midpoint of the inked span must sit within 12 px of 175, half of the 350 px width.
    EXPECT_NEAR((left + right) / 2.0, 175.0, 12.0);
    EXPECT_GT(top, 30) << "three line breaks come first";
    // Pixel (3,3) is near the corner, away from the text, so it should be mostly transparent.
    EXPECT_LT(qAlpha(picture.pixel(3, 3)), 128) << "a clear background";

    waiting.hide();
    // Once hidden, window() returns null.
    EXPECT_EQ(waiting.window(), nullptr);
}
