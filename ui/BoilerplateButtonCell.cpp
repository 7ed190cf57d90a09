/*
 * Paints the two tab-like button kinds. BoilerplateButtonCell works out whether it is lit at each
 * paint, from being on or under the mouse. BoilerplateButton keeps its colours in fields: the
 * constructor and a mouse exit set them from the on state, a mouse enter overwrites them, and
 * retitle makes each change show.
 */
#include "ui/BoilerplateButtonCell.h"

#include <QPainter>

#include "ui/support/Fonts.h"

namespace vantrel {

BoilerplateButtonCell::BoilerplateButtonCell(const QString& title, QWidget* parent) : OverCellButton(parent) {
    setText(title);
}

void BoilerplateButtonCell::paintEvent(QPaintEvent*) {
    // Because the lit state is worked out here, this cell needs no mouse handlers to keep its
    // colours current.
    const bool lit = isOn() || over();
    const QRectF frame = rect();
    QPainter p(this);
    fillPath(p, rectanglePath(frame), lit ? QColor(50, 50, 50) : QColor(Qt::transparent));
    drawTitle(p, frame, text(), helveticaBold(14), lit ? QColor(193, 193, 193) : QColor(63, 63, 63), titleDx());
}

BoilerplateButton::BoilerplateButton(const QString& title, QWidget* parent) : CellButton(parent) {
    setText(title);
    // Run once here so the colour fields hold a real look before the first paint.
    applyLookRule();
}

void BoilerplateButton::applyLookRule() {
    if (isOn()) {
        backColor_ = QColor(40, 40, 40);
        fontColor_ = QColor(193, 193, 193);
    } else {
        backColor_ = Qt::transparent;
        fontColor_ = QColor(63, 63, 63);
    }
}

void BoilerplateButton::mouseEntered() {
    // Entering ignores the on state, so on and off buttons look the same under the mouse.
    backColor_ = QColor(40, 40, 40);
    fontColor_ = QColor(193, 193, 193);
    pointingHandCursor();
    retitle();
}

void BoilerplateButton::mouseExited() {
    // Leaving restores the colours from the on state, so a button that is on stays lit after the
    // mouse goes.
    applyLookRule();
    arrowCursor();
    retitle();
}

void BoilerplateButton::paintEvent(QPaintEvent*) {
    const QRectF frame = rect();
    QPainter p(this);
    fillPath(p, rectanglePath(frame), backColor_);
    drawTitle(p, frame, text(), helvetica(13), fontColor_, -4);
}

}  // namespace vantrel
