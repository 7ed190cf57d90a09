/*
 * Implements the vertical resize handle described with its declaration. Press records the start
 * pointer y and the window geometry. Each move measures from that start rather than from the
 * previous event, so rounding never accumulates. Release reports the unclamped size to the host.
 * The host supplies the window each time, and a null window ignores press and move.
 */
#include "ui/ResizeDrag.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/NotificationCenter.h"
#include "ui/support/AppImages.h"
#include "ui/support/YUp.h"

namespace vantrel {

ResizeDrag::ResizeDrag(ResizeHost& host, QWidget* parent) : QWidget(parent), host_(host) {}

void ResizeDrag::paintEvent(QPaintEvent*) {
    const QImage grip = AppImages::named("grip");
    if (grip.isNull() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    // Drawn at the origin in y-up coordinates, so the grip sits at the widget's bottom-left.
    drawImageYUp(p, height(), QRectF(QPointF(0, 0), QSizeF(grip.size())), grip);
}

void ResizeDrag::enterEvent(QEnterEvent*) { setCursor(Qt::SizeVerCursor); }
void ResizeDrag::leaveEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void ResizeDrag::mousePressEvent(QMouseEvent* event) {
    QWidget* window = host_.resizedWindow();
    if (event->button() != Qt::LeftButton || !window) return;
    dragging_ = true;
    moved_ = false;
    startY_ = event->globalPosition().y();
    startFrame_ = window->geometry();
    // Reset per press; with `moved_` false, a click without motion never reaches `tableSize`.
    resultSize_ = 150;
}

void ResizeDrag::mouseMoveEvent(QMouseEvent* event) {
    QWidget* window = host_.resizedWindow();
    if (!dragging_ || !window) return;
    moved_ = true;
    NotificationCenter::defaultCenter().post("ScrollResize", nullptr, this);
    // Qt's y grows downward, so dragging down lengthens the window.
    const double d = event->globalPosition().y() - startY_;
    double content = startFrame_.height() + d;  // the top edge stays
    // Taken before clamping: start 600, down 50 gives content 650 and a result of 650 − 228 = 422.
    resultSize_ = static_cast<float>(content - kTableOffset);
    const double maximum = window->maximumHeight();
    // The maximum is tested first, so it wins when it is below 360.
    if (content > maximum) content = maximum;
    else if (content < kMinimumContent) content = kMinimumContent;
    window->setGeometry(startFrame_.x(), startFrame_.y(), startFrame_.width(), static_cast<int>(std::lround(content)));
}

void ResizeDrag::mouseReleaseEvent(QMouseEvent*) {
    if (!dragging_) return;
    dragging_ = false;
    // With the example's 422, which is above 360, the host receives 422; a result of 300 would be
    // dropped.
    if (moved_ && resultSize_ > kMinimumContent) host_.tableSize(resultSize_);
}

}  // namespace vantrel
