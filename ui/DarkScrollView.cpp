/*
 * Hides the scroll area's own scrollers and shows a separate vertical bar laid over the right edge
 * of the content. The two bars are linked by signals: range flows from the hidden bar to the
 * overlay, and values flow both ways. tile places the content and the bar, and runs at
 * construction and on every resize.
 */
#include "ui/DarkScrollView.h"

#include <QScrollBar>

namespace vantrel {

DarkScrollView::DarkScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_ = new QScrollBar(Qt::Vertical, this);
    QScrollBar* own = verticalScrollBar();
    // Range flows only one way, because the hidden bar's range is the one that follows the
    // content's size.
    connect(own, &QScrollBar::rangeChanged, scroller_, &QScrollBar::setRange);
    connect(own, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue);
    // The two-way value link does not loop, since QScrollBar emits valueChanged only when the
    // value really changes.
    connect(scroller_, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    tile();
}

void DarkScrollView::tile() {
    // The viewport takes the whole rect, so the content runs under the overlay bar.
    viewport()->setGeometry(rect());
    scroller_->setGeometry(width() - kScrollerWidth, 0, kScrollerWidth, height());
    // raise keeps the bar above the viewport, which would otherwise cover it.
    scroller_->raise();
}

void DarkScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    tile();
}

}  // namespace vantrel
