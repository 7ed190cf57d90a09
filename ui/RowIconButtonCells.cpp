/*
 * Gives the row icon buttons their look from three moments: a state change, the pointer entering
 * and the pointer leaving. Each moment sets three fields: text colour, shown image and icon
 * opacity. It then calls `retitle`, and `paintEvent` draws from those fields. Subclasses supply
 * only the `Rules` colours and whether "on" lights the cell up.
 */
#include "ui/RowIconButtonCells.h"

#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"

namespace vantrel {

RowIconButtonCell::RowIconButtonCell(const QString& title, QWidget* parent)
    : CellButton(parent), textColor_(Colours::favouritesButton()) {
    setText(title);
    // A click changes the state on the platform: the cell sets its look as for `setState`.
    connect(this, &QAbstractButton::clicked, this, [this] { applyStateLook(isOn()); retitle(); });
}

void RowIconButtonCell::setImages(const QImage& image, const QImage& rolloverImage) {
    image_ = image;
    rolloverImage_ = rolloverImage;
    // New images show at rest; the rollover image appears only on hover or when lit.
    shownImage_ = image;
    retitle();
}

void RowIconButtonCell::setState(bool on) {
    applyStateLook(on);
    // Non-checkable buttons get the look without a change of checked state.
    if (isCheckable()) setChecked(on);
    retitle();
}

void RowIconButtonCell::applyStateLook(bool on) {
    const Rules r = rules();
    // Only cells whose rules light up when on use the "on" colour; the others rest even when on.
    if (on && r.litWhenOn) {
        textColor_ = Colours::favouritesButtonOn();
        shownImage_ = rolloverImage_;
        opacity_ = 1.0;
    } else {
        rest(r.stateText());
    }
}

void RowIconButtonCell::rest(const QColor& text) {
    shownImage_ = image_;
    textColor_ = text;
    // 30 % opacity is the resting icon.
    opacity_ = 0.3;
}

void RowIconButtonCell::mouseEntered() {
    pointingHandCursor();
    opacity_ = 1.0;
    shownImage_ = rolloverImage_;
    textColor_ = rules().hover();
    retitle();
}

void RowIconButtonCell::mouseExited() {
    arrowCursor();
    // An "on" button keeps its hover look after the pointer leaves.
    if (isOn()) return;
    rest(rules().leaving());
    retitle();
}

void RowIconButtonCell::paintEvent(QPaintEvent*) {
    // Filled from the button's text when empty.
    if (shownTitle_.isEmpty()) shownTitle_ = text();
    QPainter p(this);
    const QFont font = helvetica(13);
    // The text is centred on the widget's height: for a height 33 and a text 16 high, y = 16.5 − 8
    // = 8.5.
    drawTextAt(p, QPointF(20, height() / 2.0 - textSize(shownTitle_, font).height() / 2), shownTitle_, font,
               textColor_);
    drawIcon(p, QRectF(0, 9, 15, 15), shownImage_, opacity_);
}

}  // namespace vantrel
