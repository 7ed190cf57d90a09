/*
 * Gives the coloured button its default blue colours and draws it: the rounded outline from
 * roundedPath, filled in the colour for the current state, then the title in the font that
 * fontSize picks.
 */
#include "ui/ColouredButtonCell.h"

#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"
#include "ui/support/PathBuilder.h"

namespace vantrel {

ColouredButtonCell::ColouredButtonCell(const QString& title, QWidget* parent)
    : OverCellButton(parent),
      standardBackground_(Colours::blueButton()),
      rollover_(Colours::blueButtonRollover()),
      click_(Colours::blueButtonClick()) {
    setText(title);
}

QPainterPath ColouredButtonCell::roundedPath(const QRectF& f) {
    const qreal x = f.x(), y = f.y(), w = f.width(), h = f.height();
    // A 100 × 30 frame gives min(15, 4) = 4. A 6 × 6 frame gives 3, so small buttons still get a
    // valid arc.
    const qreal r = std::min(std::min(w, h) / 2, 4.0);
    return PathBuilder()
        .moveTo({x, y})
        .lineTo({x, h})
        .appendArc({r, h - r}, r, 180, 90, true)
        .lineTo({w, h})
        .appendArc({w - r, h - r}, r, 90, 0, true)
        .lineTo({w, r})
        .appendArc({w - r, r}, r, 0, 270, true)
        .lineTo({x, y})
        .appendArc({r, r}, r, 270, 180, true)
        .close()
        .path();
}

// Any value other than exactly "large" gives 12.
QFont ColouredButtonCell::titleFont() const { return helveticaBold(fontSize_ == "large" ? 15 : 12); }

void ColouredButtonCell::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    const QRectF frame = rect();
    QPainter p(this);
    // Being on outranks hover: a pressed button under the mouse shows the click colour.
    fillPath(p, roundedPath(frame), isOn() ? click_ : over() ? rollover_ : standardBackground_);
    drawTitle(p, frame, text(), titleFont(), textColor_);
}

}  // namespace vantrel
