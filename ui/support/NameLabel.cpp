/*
 * Paints the label's text itself. It elides the text to the contents width, lays the result out as
 * one unwrapped line in the text's own direction, and places that line by the label's alignment.
 * shownText and textDirection supply the measurements that paintEvent uses.
 */
#include "ui/support/NameLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace vantrel {

NameLabel::NameLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

Qt::LayoutDirection NameLabel::textDirection() const {
    return text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QString NameLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void NameLabel::paintEvent(QPaintEvent*) {
    const QString shown = shownText();
    if (shown.isEmpty()) return;
    const QRect area = contentsRect();
    const Qt::LayoutDirection direction = textDirection();
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    if (alignment() & Qt::AlignHCenter)
        option.setAlignment(Qt::AlignHCenter);
    else
        option.setAlignment(direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    QTextLayout layout(shown, font());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Giving the line the full width lets the alignment act across the whole area.
    if (line.isValid()) line.setLineWidth(area.width());
    layout.endLayout();
    if (!line.isValid()) return;
    qreal y = area.top() + (area.height() - line.height()) / 2;
    if (alignment() & Qt::AlignTop) y = area.top();
    // QRect::bottom is the last row inside the rectangle, hence the + 1.
    if (alignment() & Qt::AlignBottom) y = area.bottom() + 1 - line.height();
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    layout.draw(&p, QPointF(area.left(), y));
}

}  // namespace vantrel
