#include "ui/TodoErrorButtonCell.h"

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

void TodoErrorButtonCell::paintEvent(QPaintEvent*) {
    const bool lit = isOn() || over();
    const QColor background = lit ? QColor(50, 50, 50) : QColor(Qt::transparent);
    const QColor ink = lit ? QColor(193, 193, 193) : Colours::lightGrey();
    const QRectF frame = rect();
    QPainter p(this);
    fillPath(p, rectanglePath(frame), background);
    drawTitle(p, frame, text(), helvetica(14), ink);
    const QFont countFont = helvetica(17);
    drawTextAt(p, QPointF(frame.width() - 20, frame.height() / 2 - textSize(number_, countFont).height() / 2), number_,
               countFont, ink);
}

}  // namespace vantrel
