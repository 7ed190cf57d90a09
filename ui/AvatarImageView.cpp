/*
 * Implements the avatar view's painting and hover behaviour: the image is drawn centred at its own
 * size, and entering or leaving the widget switches the cursor and mouse tracking and posts a
 * hover notification with the view itself as sender.
 */
#include "ui/AvatarImageView.h"

#include <QPainter>

#include "platform/NotificationCenter.h"

namespace vantrel {

AvatarImageView::AvatarImageView(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::ClickFocus); }

void AvatarImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    // The offsets can be negative, so an image larger than the widget is cropped evenly on both
    // sides: a widget 40 wide with an image 60 wide puts x at -10.
    p.drawImage(QPointF((width() - image_.width()) / 2.0, (height() - image_.height()) / 2.0), image_);
}

void AvatarImageView::enterEvent(QEnterEvent*) {
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    NotificationCenter::defaultCenter().post("hoveron", nullptr, this);
    setFocus(Qt::MouseFocusReason);
}

void AvatarImageView::leaveEvent(QEvent*) {
    setCursor(Qt::ArrowCursor);
    NotificationCenter::defaultCenter().post("hoveroff", nullptr, this);
    setMouseTracking(false);
}

}  // namespace vantrel
