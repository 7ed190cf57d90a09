/*
 * Implements the y-up text and image helpers. Each saves and restores the painter, so the caller's
 * font, pen, opacity and mode come back unchanged.
 */
#include "ui/support/YUp.h"

#include <QFontMetricsF>

namespace vantrel {

void drawTextYUp(QPainter& painter, qreal height, QPointF at, const QString& text, const QFont& font,
                 const QColor& colour) {
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF metrics(font, painter.device());
    const qreal bottom = height - at.y();  // the line box's bottom, top-down
    // `drawText` takes a baseline, so the baseline sits the font's descent above the line box's
    // bottom. At height 100, y 10 and descent 3, the baseline is at 87.
    painter.drawText(QPointF(at.x(), bottom - metrics.descent()), text);
    painter.restore();
}

void drawImageYUp(QPainter& painter, qreal height, const QRectF& r, const QImage& image, qreal opacity) {
    // An empty image or an empty rectangle draws nothing.
    if (image.isNull() || r.isEmpty()) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // `yUpRect` moves the rectangle without flipping it, so the image stays upright.
    painter.drawImage(yUpRect(height, r), image);
    painter.restore();
}

}  // namespace vantrel
