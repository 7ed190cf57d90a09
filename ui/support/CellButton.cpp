/*
 * Implements the button cells' shared painting helpers and the hover tracking of OverCellButton.
 * Each drawing helper saves the painter, sets its own hints, draws and then restores, so several
 * helpers can run within one paint without leaking state. drawTitle measures the text, centres its
 * line box in the frame and hands the top-left corner to drawTextAt.
 */
#include "ui/support/CellButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/support/PathBuilder.h"

namespace vantrel {

CellButton::CellButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

QPainterPath CellButton::rectanglePath(const QRectF& f) {
    const qreal w = f.width(), h = f.height();
    return PathBuilder()
        .moveTo({f.x(), f.y()})
        .lineTo({f.x(), h})
        .lineTo({w, h})
        .lineTo({w, f.y()})
        .close()
        .path();
}

void CellButton::fillPath(QPainter& painter, const QPainterPath& path, const QColor& colour) {
    // Nothing is drawn for an invalid or fully transparent colour.
    if (!colour.isValid() || colour.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, colour);
    painter.restore();
}

QSizeF CellButton::textSize(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
}

QPointF CellButton::titleOrigin(const QRectF& frame, const QSizeF& text, qreal dx) {
    // A 130 × 36 frame with 60 × 14 text and dx 0 gives (35, 11).
    return QPointF(frame.width() / 2 - text.width() / 2 + dx, frame.height() / 2 - text.height() / 2);
}

void CellButton::drawTextAt(QPainter& painter, QPointF origin, const QString& text, const QFont& font,
                            const QColor& colour) {
    if (text.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    // drawText places the baseline, so the ascent is added to bring the line box's top to origin.
    painter.drawText(QPointF(origin.x(), origin.y() + QFontMetricsF(font).ascent()), text);
    painter.restore();
}

void CellButton::drawTitle(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                           const QColor& colour, qreal dx) {
    drawTextAt(painter, titleOrigin(frame, textSize(text, font), dx), text, font, colour);
}

void CellButton::drawIcon(QPainter& painter, const QRectF& frame, const QImage& image, qreal opacity) {
    if (image.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(opacity);
    painter.drawImage(frame, image);
    painter.restore();
}

void OverCellButton::mouseEntered() {
    // The flag is set before retitle so that the repaint sees it.
    over_ = true;
    pointingHandCursor();
    retitle();
}

void OverCellButton::mouseExited() {
    over_ = false;
    arrowCursor();
    retitle();
}

}  // namespace vantrel
