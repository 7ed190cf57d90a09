/*
 * Builds QPainterPaths through chained calls that track whether a current point exists, so a
 * lineTo or an arc with none starts a new subpath. Arcs are split into cubic Bézier pieces of at
 * most 90° each, computed in the path's own coordinates. dashedPen converts dash lengths given in
 * points into Qt's line-width units.
 */
#include "ui/support/PathBuilder.h"

#include <cmath>
#include <numbers>

namespace vantrel {

PathBuilder::PathBuilder() { path_.setFillRule(Qt::WindingFill); }

PathBuilder& PathBuilder::moveTo(QPointF p) {
    path_.moveTo(p);
    hasCurrent_ = true;
    return *this;
}

PathBuilder& PathBuilder::lineTo(QPointF p) {
    if (!hasCurrent_) return moveTo(p);
    path_.lineTo(p);
    return *this;
}

PathBuilder& PathBuilder::appendArc(QPointF centre, qreal radius, qreal startDegrees, qreal endDegrees,
                                    bool clockwise) {
    constexpr qreal kRad = std::numbers::pi / 180.0;
    // From 0° to 90° clockwise the sweep of 90 is lowered to −270; counter-clockwise from 90° to
    // 0°, −90 is raised to 270.
    qreal sweep = endDegrees - startDegrees;
    // Clockwise runs towards smaller angles: the sweep is negative (or a whole turn backwards).
    if (clockwise) {
        while (sweep > 0) sweep -= 360;
    } else {
        while (sweep < 0) sweep += 360;
    }
    auto at = [&](qreal degrees) {
        return QPointF(centre.x() + radius * std::cos(degrees * kRad), centre.y() + radius * std::sin(degrees * kRad));
    };
    lineTo(at(startDegrees));
    // With no radius or no sweep, only the straight line to the start point is added.
    if (radius <= 0 || sweep == 0) return *this;
    // Cubic pieces of at most a quarter turn each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 90.0 - 1e-9)));
    const qreal step = sweep / pieces;
    // The control-point distance per unit radius is about 0.552 for a quarter turn. It is negative
    // when the step is, which turns the tangents around for clockwise arcs.
    const qreal k = 4.0 / 3.0 * std::tan(step * kRad / 4.0);
    qreal a = startDegrees;
    for (int i = 0; i < pieces; ++i) {
        const qreal b = a + step;
        const QPointF p0 = at(a), p3 = at(b);
        const QPointF t0(-std::sin(a * kRad), std::cos(a * kRad));
        const QPointF t1(-std::sin(b * kRad), std::cos(b * kRad));
        path_.cubicTo(p0 + t0 * (k * radius), p3 - t1 * (k * radius), p3);
        a = b;
    }
    return *this;
}

PathBuilder& PathBuilder::close() {
    path_.closeSubpath();
    // Clearing the flag makes the next lineTo start a new subpath.
    hasCurrent_ = false;
    return *this;
}

PathBuilder& PathBuilder::roundedRect(const QRectF& r, qreal rx, qreal ry) {
    if (r.isEmpty()) return *this;
    // Radii are kept within half the sides, and negative radii become 0.
    rx = std::clamp(rx, 0.0, r.width() / 2);
    ry = std::clamp(ry, 0.0, r.height() / 2);
    path_.addRoundedRect(r, rx, ry);
    hasCurrent_ = false;
    return *this;
}

PathBuilder& PathBuilder::rect(const QRectF& r) {
    moveTo(r.topLeft());
    lineTo(QPointF(r.x(), r.y() + r.height()));
    lineTo(QPointF(r.x() + r.width(), r.y() + r.height()));
    lineTo(QPointF(r.x() + r.width(), r.y()));
    return close();
}

QPen dashedPen(const QColor& colour, qreal width, const std::vector<qreal>& lengths, qreal phase) {
    QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    const qreal unit = width > 0 ? width : 1;
    QList<qreal> pattern;
    // With width 2, lengths {4, 2} become {2, 1}; an odd count repeats the last entry, so {3}
    // gives {1.5, 1.5}.
    for (qreal l : lengths) pattern.push_back(l / unit);
    if (pattern.size() % 2) pattern.push_back(pattern.back());
    if (!pattern.isEmpty()) pen.setDashPattern(pattern);
    pen.setDashOffset(phase / unit);
    return pen;
}

}  // namespace vantrel
