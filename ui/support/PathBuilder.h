#pragma once
// Builds outlines with the rules of the platform path the drawings are specified against:
// - `appendArc` takes the centre, the radius and the start and end angles in degrees, measured
//   from the +x axis towards +y in the path's own coordinates, and the direction ("clockwise"
//   runs from larger angles to smaller ones in those coordinates). The arc is computed in the
//   path's own space, so the same numbers give the same shape whether the painter later maps it
//   y-up or top-down; it is joined to the current point by a straight line (or starts the path
//   when there is none).
// - Paths fill with the nonzero winding rule.
// - Dashes: `dashedPen` gives a pen with a dash pattern in points of line width 1, the way the
//   platform counts dashes (Qt counts them in line widths).
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace vantrel {

class PathBuilder {
public:
    PathBuilder();

    PathBuilder& moveTo(QPointF p);
    PathBuilder& lineTo(QPointF p);
    PathBuilder& appendArc(QPointF centre, qreal radius, qreal startDegrees, qreal endDegrees, bool clockwise);
    PathBuilder& close();

    // A rectangle with corners of radii (rx, ry), as one closed subpath.
    PathBuilder& roundedRect(const QRectF& rect, qreal rx, qreal ry);
    // The plain rectangle (x, y), (x, y + h), (x + w, y + h), (x + w, y), closed.
    PathBuilder& rect(const QRectF& rect);

    const QPainterPath& path() const { return path_; }

private:
    QPainterPath path_;
    bool hasCurrent_ = false;
};

// A pen of `width` with the dash pattern `lengths` (on, off, … in points) starting at `phase`.
QPen dashedPen(const QColor& colour, qreal width, const std::vector<qreal>& lengths, qreal phase = 0);

}  // namespace vantrel
