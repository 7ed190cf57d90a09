#pragma once
// Painting in y-up coordinates, as the plain views are specified: (0, 0) is the bottom-left
// corner of the widget and y grows upwards. Shapes go through `yUp(height)`, which maps them
// (translate(0, h) · scale(1, −1)); text and images are placed through the helpers below, which
// put them where the y-up coordinates say without mirroring them.
//
// Cells and flipped views paint in Qt's own top-down coordinates and need none of this.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

namespace vantrel {

// The transform from y-up coordinates of a widget `height` high to Qt's.
inline QTransform yUp(qreal height) { return QTransform(1, 0, 0, -1, 0, height); }

// A y-up rectangle (origin at its bottom-left corner) as a top-down one.
inline QRectF yUpRect(qreal height, const QRectF& r) {
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

// Draws `text` "at (x, y)": the bottom-left corner of its line box (ascent + descent high) lies
// at (x, y) from the bottom-left of a widget `height` high. Plain text, one line.
void drawTextYUp(QPainter& painter, qreal height, QPointF at, const QString& text, const QFont& font,
                 const QColor& colour);

// Draws `image` whole into the y-up rectangle `r`, upright, at `opacity`, source-over.
void drawImageYUp(QPainter& painter, qreal height, const QRectF& r, const QImage& image, qreal opacity = 1.0);

}  // namespace vantrel
