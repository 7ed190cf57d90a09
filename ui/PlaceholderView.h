#pragma once
// The placeholder picture's background: a plain painting object with one fill colour (white
// when made) that fills what it is asked to draw. It paints through a QPainter on a QImage,
// never as a widget, so that it can draw on the preview server's worker threads.
#include <QColor>
#include <QPainter>
#include <QRectF>

namespace vantrel {

class PlaceholderView {
public:
    static PlaceholderView initWithFrame(const QRectF& frame) { return PlaceholderView(frame); }

    const QRectF& frame() const { return frame_; }
    const QColor& fillColor() const { return fillColor_; }
    void setFillColor(const QColor& colour) { fillColor_ = colour; }

    // Fills `dirtyRect` with the fill colour.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) const;

private:
    explicit PlaceholderView(const QRectF& frame) : frame_(frame) {}

    QRectF frame_;
    QColor fillColor_ = Qt::white;
};

}  // namespace vantrel
