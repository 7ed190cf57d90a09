/*
 * Paint routines for the small form views. Each one repaints its whole rect. MouseBox keeps its
 * current fill as state: the enter and leave events switch that fill, and update() redraws the box
 * with it.
 */
#include "ui/forms/SmallViews.h"

#include <QPainter>

#include "ui/Colours.h"

namespace vantrel {

void GreyBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Colours::lightGrey());
}

void WhiteCircleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel inset keeps the 2-pixel pen, which is centred on the oval's edge, inside the
    // widget's rect.
    const QRectF oval = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(Colours::whiteCircleOutline(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(oval);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(oval);
}

MouseBox::MouseBox(QWidget* parent) : QWidget(parent), fill_(Colours::boilerplateBox()) {
    // Tracking delivers mouseMoveEvent without a pressed button, so the pointing hand is set again
    // on every move over the box.
    setMouseTracking(true);
}

void MouseBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
}

void MouseBox::enterEvent(QEnterEvent*) {
    setCursor(Qt::PointingHandCursor);
    fill_ = Colours::boilerplateBoxRollover();
    update();
}

void MouseBox::leaveEvent(QEvent*) {
    setCursor(Qt::ArrowCursor);
    fill_ = Colours::boilerplateBox();
    update();
}

void MouseBox::mouseMoveEvent(QMouseEvent*) { setCursor(Qt::PointingHandCursor); }

}  // namespace vantrel
