#include "ui/ActionButtonCell.h"

#include <QPainter>

#include "ui/Colours.h"

namespace vantrel {

ActionButtonCell::ActionButtonCell(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void ActionButtonCell::updateDisabled(bool disabled) {
    disabled_ = disabled;
    setText(text());
    update();
}

QColor ActionButtonCell::textColour() const {
    if (disabled_) return Colours::actionButtonDisabled();
    if (isDown() || isChecked()) return Colours::actionButtonOn();
    return Colours::actionButton();
}

void ActionButtonCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(textColour());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace vantrel
