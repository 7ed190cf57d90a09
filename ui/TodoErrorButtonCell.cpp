/*
 * Paints a title-and-count toggle button and fits the count into the space right of the centred
 * title. countFrame and paintEvent both call countFont, so the size used for drawing is the one
 * that was measured.
 */
#include "ui/TodoErrorButtonCell.h"

#include <algorithm>

#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"

namespace vantrel {

TodoErrorButtonCell::TodoErrorButtonCell(const QString& title, QWidget* parent) : OverCellButton(parent) {
    setText(title);
}

void TodoErrorButtonCell::updateNumber(const QString& number) {
    number_ = number;
    retitle();
}

QFont TodoErrorButtonCell::countFont() const {
    QFont font = helvetica(17);
    // Example: width 200 and a title 60 wide give room 200 − 4 − 8 − (100 + 30) = 58.
    const qreal room = width() - kCountMargin - kCountGap -
                       (width() / 2.0 + textSize(text(), helvetica(14)).width() / 2);
    const qreal wide = textSize(number_, font).width();
    // An empty count keeps size 17; if no size down to 8 fits, size 8 is kept.
    if (wide > room && wide > 0) {
        // Smaller until it fits between the title and the edge (or the smallest size is reached).
        for (int size = 16; size >= kSmallestCount; --size) {
            font = helvetica(size);
            if (textSize(number_, font).width() <= room) break;
        }
    }
    return font;
}

QRectF TodoErrorButtonCell::countFrame() const {
    const QSizeF size = textSize(number_, countFont());
    // At width 200, a count 14 wide starts at min(180, 182) = 180; one 30 wide starts at min(180,
    // 166) = 166 and ends 4 inside the edge.
    const qreal x = std::min<qreal>(width() - 20, width() - kCountMargin - size.width());
    return QRectF(QPointF(x, height() / 2.0 - size.height() / 2), size);
}

void TodoErrorButtonCell::paintEvent(QPaintEvent*) {
    const bool lit = isOn() || over();
    const QColor background = lit ? QColor(50, 50, 50) : QColor(Qt::transparent);
    const QColor ink = lit ? QColor(193, 193, 193) : Colours::lightGrey();
    const QRectF frame = rect();
    QPainter p(this);
    fillPath(p, rectanglePath(frame), background);
    drawTitle(p, frame, text(), helvetica(14), ink);
    drawTextAt(p, countFrame().topLeft(), number_, countFont(), ink);
}

}  // namespace vantrel
