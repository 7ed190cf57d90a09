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
    heights_.clear();
    measured_.clear();
    const int rows = source_ ? std::max(0, source_->numberOfRowsInTableView(*this)) : 0;
    // Rows not measured yet count as the mean of the last list's rows until they are.
    heights_.assign(static_cast<size_t>(rows), estimate_);
    views_.resize(static_cast<size_t>(rows));
    measured_.assign(static_cast<size_t>(rows), 0);
    unmeasured_ = rows;
    nextToMeasure_ = 0;
    measuredTotal_ = 0;
    ++reloads_;
    measureSome();
}

void TableView::measureRow(int row) {
    auto at = static_cast<size_t>(row);
    if (measured_[at]) return;
    heights_[at] = source_->heightOfRow(*this, row);
    measured_[at] = 1;
    measuredTotal_ += heights_[at];
    --unmeasured_;
}

void TableView::measureSome() {
    if (!source_ || unmeasured_ == 0) {
        layoutRows(false);
        return;
    }
    QElapsedTimer turn;
    turn.start();
    const auto [first, last] = visibleRows();
    for (int r = first; r < last; ++r) measureRow(r);
    // The first rows at least, so that a short list is whole at once; then rows while the turn
    // lasts. The time decides only how the work is spread over turns, never a height.
    for (int counted = 0; unmeasured_ > 0 && nextToMeasure_ < numberOfRows(); ++counted) {
        if (counted >= kRowsAtOnce && turn.elapsed() >= kTurnMs) break;
        measureRow(nextToMeasure_++);
    }
    const int done = numberOfRows() - unmeasured_;
    if (done > 0) estimate_ = measuredTotal_ / done;
    if (unmeasured_ > 0) {
        for (size_t r = 0; r < heights_.size(); ++r)
            if (!measured_[r]) heights_[r] = estimate_;
        QTimer::singleShot(0, this, [this, reload = reloads_] {
            if (reload == reloads_) measureSome();
        });
    }
    layoutRows(false);
}

void TableView::noteHeightOfVisibleRowsChanged() { layoutRows(true); }

std::pair<int, int> TableView::visibleRows() const {
    const qreal top = verticalScrollBar()->value();
    const qreal bottom = top + viewport()->height();
    int first = -1, last = 0;
    qreal y = 0;
    for (int r = 0; r < numberOfRows(); ++r) {
        const qreal h = heights_[static_cast<size_t>(r)];
        if (y + h > top && y < bottom) {
            if (first < 0) first = r;
            last = r + 1;
        }
        y += h;
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last};
}

void TableView::layoutRows(bool measureVisible) {
    if (measureVisible && source_) {
        const auto [first, last] = visibleRows();
        for (int r = first; r < last; ++r) {
            const auto at = static_cast<size_t>(r);
            if (!measured_[at]) {
                measureRow(r);
                continue;
            }
            const qreal h = source_->heightOfRow(*this, r);
            measuredTotal_ += h - heights_[at];
            heights_[at] = h;
        }
    }
    qreal total = 0;
    for (qreal h : heights_) total += h;
    content_->resize(viewport()->width(), static_cast<int>(std::ceil(total)));
    placeViews();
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

void TableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int w = viewport()->width();
    if (w != lastWidth_) {
        lastWidth_ = w;
        layoutRows(true);
    } else {
        placeViews();
    }
    Q_EMIT boundsChanged();
}

void TableView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    placeViews();
    Q_EMIT boundsChanged();
}

}  // namespace vantrel
