/*
 * Computes a frame shrunk evenly toward one line's height and draws one centred line at its top.
 */
#include "ui/VerticallyCentredTextFieldCell.h"

#include <cmath>

#include <QFontMetricsF>

namespace vantrel {

QRectF VerticallyCentredTextFieldCell::adjustedFrameToVerticallyCenterText(
    const QRectF& frame, const QPaintDevice* device) const {
    const QFontMetricsF metrics(font_, device);
    const double lineHeight = metrics.ascent() + metrics.descent();
    const double dy = std::floor((frame.height() - lineHeight) * 0.5);
    return frame.adjusted(0, dy, 0, -dy);
}

void VerticallyCentredTextFieldCell::drawInteriorWithFrame(const QRectF& frame,
                                                           QPainter& painter) const {
    const QRectF moved = adjustedFrameToVerticallyCenterText(frame, painter.device());
    painter.save();
    painter.setFont(font_);
    painter.setPen(textColor_);
    // TextDontClip lets descenders reaching past the moved frame still show.
    painter.drawText(moved, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                     text_);
    painter.restore();
}

}  // namespace vantrel
