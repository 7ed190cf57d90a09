/*
 * Paints fixed decorative shapes: a dark bar with one rounded corner, a grey rule, a dashed
 * rounded frame and a panel with a rule. Each one paints through yUp(height()) and returns early
 * when the widget has no area. SolidTop's colour lives in a function-local static. The first
 * SolidTop constructed sets it, and fillColour reads it back, falling back to the same fraction
 * colour when no SolidTop exists yet.
 */
#include "ui/DecorativeViews.h"

#include <optional>

#include <QPaintEvent>
#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/PathBuilder.h"
#include "ui/support/YUp.h"

namespace vantrel {

namespace {
// The optional starts empty, so the constructor can tell whether any SolidTop has set the colour
// yet.
std::optional<QColor>& solidTopColour() {
    static std::optional<QColor> colour;
    return colour;
}
}  // namespace

SolidTop::SolidTop(QWidget* parent) : QWidget(parent) {
    // Only the first instance assigns the colour; later instances leave the stored value as it is.
    if (!solidTopColour()) solidTopColour() = Colours::fractions(0.08, 0.14, 0.11);
}

QColor SolidTop::fillColour() { return solidTopColour().value_or(Colours::fractions(0.08, 0.14, 0.11)); }

// The coordinates are constants, so the outline is the same whatever the widget's size.
QPainterPath SolidTop::bezierPathWithRadius() {
    return PathBuilder()
        .moveTo({0, 0})
        .lineTo({0, 44})
        .lineTo({350, 44})
        .lineTo({350, 18})
        .appendArc({332, 18}, 18, 0, 270, true)
        .lineTo({0, 0})
        .close()
        .path();
}

void SolidTop::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(yUp(height()));
    p.fillPath(bezierPathWithRadius(), fillColour());
}

void GreyLine::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setTransform(yUp(height()));
    p.setPen(QPen(QColor(59, 59, 59), 1.0, Qt::SolidLine, Qt::FlatCap));
    // A 1-wide view gets a vertical rule. The 0.5 offset centres the 1-pixel pen on a pixel row or
    // column, so the line is not split across two.
    if (width() == 1) p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    else p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

void DashedBox::paintEvent(QPaintEvent* event) {
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(yUp(height()));
    const QRectF area = yUpRect(height(), QRectF(event->rect()));
    const QPainterPath path = PathBuilder().roundedRect(area, 10, 10).path();
    // Clipping to the outline it strokes hides the outer half of the 6-wide pen, leaving 3 points
    // inside.
    p.setClipPath(path);
    p.strokePath(path, dashedPen(Colours::dashedLine(), 6, {12, 6}, 0));
}

void FavouritesBox::paintEvent(QPaintEvent* event) {
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(yUp(height()));
    const QRectF r = yUpRect(height(), QRectF(event->rect()));
    // The extra 20 pushes one edge, with its two rounded corners, past the painted rect, so only
    // the other two corners show rounded.
    p.fillPath(PathBuilder().roundedRect(QRectF(r.x(), r.y(), r.width(), r.height() + 20), 6, 6).path(),
               Colours::favouritesArea());
    p.setPen(QPen(Colours::favouritesLine(), 1, Qt::SolidLine, Qt::FlatCap));
    // The rule lies along the edge at y + height, the side that was extended.
    p.drawLine(QPointF(r.x(), r.y() + r.height()), QPointF(r.x() + r.width(), r.y() + r.height()));
}

}  // namespace vantrel
