#include "ui/support/TableView.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

namespace vantrel {

TableView::TableView(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setWidget(content_);
    // The list is opaque in its owner's background colour: what lies beneath it never shows.
    viewport()->setAutoFillBackground(true);
}

qreal TableView::rowWidth() const { return viewport()->width(); }

qreal TableView::rowTop(int row) const {
    qreal y = 0;
    for (int i = 0; i < row; ++i) y += heights_[static_cast<size_t>(i)];
    return y;
}

void TableView::reloadData() {
    for (auto& v : views_)
        if (v) {
            v->hide();
            reusable_.push_back(v);
        }
    views_.clear();
    const int rows = source_ ? std::max(0, source_->numberOfRowsInTableView(*this)) : 0;
    // Rows not measured yet count as the mean of the last list's rows until they are.
    heights_.assign(static_cast<size_t>(rows), estimate_);
    measuredAt_.assign(static_cast<size_t>(rows), kNever);
    views_.resize(static_cast<size_t>(rows));
    width_ = viewport()->width();
    unmeasured_ = rows;
    nextToMeasure_ = 0;
    measuredTotal_ = 0;
    measuredCount_ = 0;
    ++turns_;
    turnScheduled_ = false;
    measureTurn();
}

void TableView::followWidth() {
    const int w = viewport()->width();
    if (w == width_) return;
    width_ = w;
    unmeasured_ = static_cast<int>(std::count_if(measuredAt_.begin(), measuredAt_.end(), [w](int at) { return at != w; }));
    nextToMeasure_ = 0;
    ++turns_;
    turnScheduled_ = false;
}

bool TableView::measureRow(int row) {
    const auto at = static_cast<size_t>(row);
    if (measuredAt_[at] == width_) return false;
    const qreal h = source_->heightOfRow(*this, row);
    if (measuredAt_[at] == kNever) {
        measuredTotal_ += h;
        ++measuredCount_;
    } else {
        measuredTotal_ += h - heights_[at];
    }
    heights_[at] = h;
    measuredAt_[at] = width_;
    --unmeasured_;
    return true;
}

void TableView::scheduleTurn() {
    if (turnScheduled_ || unmeasured_ == 0 || !source_) return;
    turnScheduled_ = true;
    QTimer::singleShot(0, this, [this, turn = turns_] {
        if (turn != turns_) return;  // a reload or a width change started turns of its own
        turnScheduled_ = false;
        measureTurn();
    });
}

void TableView::measureTurn() {
    const Anchor keep = anchor();
    if (source_ && unmeasured_ > 0) {
        QElapsedTimer turn;
        turn.start();
        // The first rows at least, so that a short list is whole at once; then rows while the
        // turn lasts. The time decides only how the work is spread over turns, never a height.
        for (int counted = 0; unmeasured_ > 0 && nextToMeasure_ < numberOfRows();) {
            if (counted >= kRowsAtOnce && turn.elapsed() >= kTurnMs) break;
            if (measureRow(nextToMeasure_++)) ++counted;
        }
        if (measuredCount_ > 0) estimate_ = measuredTotal_ / measuredCount_;
        for (size_t r = 0; r < heights_.size(); ++r)
            if (measuredAt_[r] == kNever) heights_[r] = estimate_;
    }
    layoutRows(keep);
}

void TableView::noteHeightOfVisibleRowsChanged() {
    followWidth();
    const Anchor keep = anchor();
    const auto [first, last] = visibleRows();
    for (int r = first; r < last; ++r) {
        auto& at = measuredAt_[static_cast<size_t>(r)];
        if (at != width_) continue;
        at = kStale;
        ++unmeasured_;
        nextToMeasure_ = std::min(nextToMeasure_, r);
    }
    layoutRows(keep);
}

std::pair<int, int> TableView::visibleRows() const {
    const qreal top = verticalScrollBar()->value();
    const qreal bottom = top + viewport()->height();
    int first = -1, last = 0;
    qreal y = 0;
    for (int r = 0; r < numberOfRows() && y < bottom; ++r) {
        const qreal h = heights_[static_cast<size_t>(r)];
        if (y + h > top) {
            if (first < 0) first = r;
            last = r + 1;
        }
        y += h;
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last};
}

TableView::Anchor TableView::anchor() const {
    const qreal top = verticalScrollBar()->value();
    qreal y = 0;
    for (int r = 0; r < numberOfRows(); ++r) {
        const qreal h = heights_[static_cast<size_t>(r)];
        if (y + h > top) return {r, top - y};
        y += h;
    }
    return {numberOfRows(), top - y};
}

void TableView::layoutRows() { layoutRows(anchor()); }

void TableView::layoutRows(Anchor keep) {
    if (inLayout_) {
        relayout_ = true;
        return;
    }
    inLayout_ = true;
    for (int again = 0; again < 4; ++again) {
        relayout_ = false;
        followWidth();
        // Rows in view at the current width; measuring them moves the rows below, and may bring
        // more rows into view: until the rows in view are all of this width. Each round measures
        // one row at least, so there are no more rounds than rows.
        for (;;) {
            sizeContent();
            verticalScrollBar()->setValue(static_cast<int>(std::lround(rowTop(keep.row) + keep.offset)));
            if (!source_) break;
            bool measured = false;
            const auto [first, last] = visibleRows();
            for (int r = first; r < last; ++r) measured = measureRow(r) || measured;
            if (!measured) break;
        }
        placeViews();
        if (!relayout_) break;
        keep = anchor();
    }
    inLayout_ = false;
    scheduleTurn();
}

void TableView::sizeContent() {
    qreal total = 0;
    for (qreal h : heights_) total += h;
    const int height = static_cast<int>(std::ceil(total));
    content_->resize(viewport()->width(), height);
    // The range at once, also while the list is hidden (the content's resize is only delivered
    // when it shows): the first row in view is kept against it.
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void TableView::placeViews() {
    const int top = verticalScrollBar()->value();
    const int screen = viewport()->height();
    const qreal from = top - screen, to = top + 2.0 * screen;
    qreal y = 0;
    for (int r = 0; r < numberOfRows(); ++r) {
        const qreal h = heights_[static_cast<size_t>(r)];
        auto& view = views_[static_cast<size_t>(r)];
        const bool wanted = y + h > from && y < to;
        if (wanted && !view && source_) {
            QWidget* made = source_->viewForRow(*this, r);
            if (made) {
                std::erase(reusable_, QPointer<QWidget>(made));
                made->setParent(content_);
                view = made;
            }
        } else if (!wanted && view) {
            view->hide();
            reusable_.push_back(view);
            view = nullptr;
        }
        if (view) {
            view->setGeometry(0, static_cast<int>(std::lround(y)), content_->width(), static_cast<int>(std::lround(h)));
            view->show();
        }
        y += h;
    }
}

QWidget* TableView::viewAtRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    return views_[static_cast<size_t>(row)].data();
}

QWidget* TableView::dequeueReusableView() {
    while (!reusable_.empty()) {
        QPointer<QWidget> v = reusable_.back();
        reusable_.pop_back();
        if (v) return v.data();
    }
    return nullptr;
}

// Called for the list's own resizes and for its viewport's (the scroll bar coming or going).
void TableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutRows();
    Q_EMIT boundsChanged();
}

void TableView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    layoutRows();
}

void TableView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // Rows that come into view are measured at the width they are shown at.
    if (!inLayout_) layoutRows();
    Q_EMIT boundsChanged();
}

}  // namespace vantrel
