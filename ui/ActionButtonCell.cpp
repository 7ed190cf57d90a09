/*
 * Draws a side-menu button and keeps its look current. The constructor, updateNumber and
 * paintEvent each call takeTitle, which fixes the singular and plural from the first non-empty
 * text. Toggling, hovering and setImages pick shownImage_, and paintEvent draws the background,
 * then drawnText at kTextX, then the icon.
 */
#include "ui/ActionButtonCell.h"

#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"

namespace vantrel {

ActionButtonCell::ActionButtonCell(const QString& title, QWidget* parent) : CellButton(parent) {
    setText(title);
    takeTitle();
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        shownImage_ = on ? rolloverImage_ : image_;
        retitle();
    });
}

// This takes effect only once. While the text is empty, titleTaken_ stays false, so a later call
// takes the title; "File" gives the plural "Files".
void ActionButtonCell::takeTitle() {
    if (titleTaken_ || text().isEmpty()) return;
    titleTaken_ = true;
    shownTitle_ = text();
    singular_ = text();
    plural_ = text() + "s";
}

void ActionButtonCell::setImages(const QImage& image, const QImage& rolloverImage) {
    image_ = image;
    rolloverImage_ = rolloverImage;
    shownImage_ = isOn() ? rolloverImage_ : image_;
    retitle();
}

void ActionButtonCell::updateNumber(const QString& number) {
    takeTitle();
    number_ = number;
    // Only the exact text "1" picks the singular; "01", "0" and "" show the plural.
    shownTitle_ = number == "1" ? singular_ : plural_;
    retitle();
}

void ActionButtonCell::updateDisabled(bool disabled) {
    disabled_ = disabled;
    retitle();
}

void ActionButtonCell::mouseEntered() {
    if (disabled_) return;
    pointingHandCursor();
    retitle();
    shownImage_ = rolloverImage_;
}

void ActionButtonCell::mouseExited() {
    if (disabled_) return;
    arrowCursor();
    retitle();
    shownImage_ = image_;
}

QString ActionButtonCell::drawnText() const {
    return number_.isEmpty() ? shownTitle_ : number_ + " " + shownTitle_;
}

QColor ActionButtonCell::textColour() const {
    if (disabled_) return Colours::actionButtonDisabled();
    return isOn() ? Colours::actionButtonOn() : Colours::actionButton();
}

void ActionButtonCell::paintEvent(QPaintEvent*) {
    takeTitle();
    // Being on overrides the image mouseExited left, so an on button keeps its rollover image.
    if (!disabled_ && isOn()) shownImage_ = rolloverImage_;
    const QRectF frame = rect();
    QPainter p(this);
    fillPath(p, rectanglePath(frame), standardBackground_);
    const QFont font = helveticaBold(15);
    const QString text = drawnText();
    drawTextAt(p, QPointF(kTextX, frame.height() / 2 - textSize(text, font).height() / 2), text, font, textColour());
    // The icon is centred vertically: in a 40-pixel cell it starts at y = 9.
    drawIcon(p, QRectF(0, frame.height() / 2 - 11, kIconSide, kIconSide), shownImage_, disabled_ ? 0.3 : 1.0);
}

}  // namespace vantrel
