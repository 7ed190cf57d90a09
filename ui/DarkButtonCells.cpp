/*
 * Implements the dark buttons whose look is shared by their class. Each subclass keeps one static
 * ClassLook. Every new button resets its class background to normal and joins the look's member
 * set, and the destructor takes it out again. A hover on any one button sets the shared background
 * and repaints every member. The green class also shares one stored text that replaces every title
 * once set.
 */
#include "ui/DarkButtonCells.h"

#include <QPaintEvent>
#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"
#include "ui/support/PathBuilder.h"

namespace vantrel {

DarkButtonCell::DarkButtonCell(ClassLook& look, const QString& title, QWidget* parent)
    : CellButton(parent), look_(look) {
    setText(title);
    // Each construction puts the shared background back to normal, even while another button of
    // the class is hovered.
    look_.background = look_.normal;
    look_.members.insert(this);
}

// Leaving the set here stops setClassBackground and doText from updating a destroyed button.
DarkButtonCell::~DarkButtonCell() { look_.members.erase(this); }

void DarkButtonCell::makeSquare() {
    square_ = true;
    setChecked(false);
    update();
}

QPainterPath DarkButtonCell::oneCornerPath(const QRectF& f) {
    const qreal x = f.x(), y = f.y(), w = f.width(), h = f.height();
    // A 120 × 36 frame gives min(18, 18) = 18, and so does 200 × 50. A 20 × 10 frame gives 5.
    const qreal r = std::min(std::min(w, h) / 2, 18.0);
    return PathBuilder()
        .moveTo({x, y})
        .lineTo({x, h})
        .lineTo({w, h})
        .appendArc({w - r, h - r}, r, 90, 0, true)
        .lineTo({w, r})
        .lineTo({w, y})
        .lineTo({x, y})
        .close()
        .path();
}

void DarkButtonCell::setClassBackground(const QColor& colour) {
    look_.background = colour;
    // Every button of the class repaints, since each one draws from the same background.
    for (DarkButtonCell* member : look_.members) member->update();
}

void DarkButtonCell::mouseEntered() {
    setClassBackground(look_.hover);
    pointingHandCursor();
    // The stored title itself is upper-cased, on both enter and exit, so text() stays upper case
    // after the first hover.
    setText(text().toUpper());
}

void DarkButtonCell::mouseExited() {
    setClassBackground(look_.normal);
    arrowCursor();
    setText(text().toUpper());
}

void DarkButtonCell::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    const QRectF frame = rect();
    QPainter p(this);
    fillPath(p, square_ ? rectanglePath(frame) : oneCornerPath(frame), look_.background);
    drawTitle(p, frame, drawnTitle(), helvetica(14), look_.text, look_.dx);
}

DarkButtonCell::ClassLook& GreenButtonCell::look() {
    // The order is background, normal, hover, text, dx and members. The background starts equal to
    // normal.
    static ClassLook l{Colours::rgb(20, 36, 29), Colours::rgb(20, 36, 29), Colours::rgb(31, 62, 49),
                       Colours::rgb(8, 161, 94), -10, {}};
    return l;
}

QString& GreenButtonCell::storedText() {
    // A function-local static: one text for all green buttons, empty until doText sets it.
    static QString text;
    return text;
}

GreenButtonCell::GreenButtonCell(const QString& title, QWidget* parent) : DarkButtonCell(look(), title, parent) {}

void GreenButtonCell::doText(const QString& text) {
    storedText() = text;
    // Every green button repaints, since drawnTitle reads the shared text.
    for (DarkButtonCell* member : look().members) member->update();
}

QString GreenButtonCell::drawnTitle() const {
    return storedText().isEmpty() ? text().toUpper() : storedText().toUpper();
}

DarkButtonCell::ClassLook& RedButtonCell::look() {
    // The background starts as an invalid colour; the first RedButtonCell constructed sets it to
    // normal.
    static ClassLook l{QColor(), Colours::fractions(0.18, 0.011, 0.027, 0.8), Colours::rgb(81, 14, 20),
                       Colours::fractions(0.35, 0.031, 0.058, 0.8), -4, {}};
    return l;
}

RedButtonCell::RedButtonCell(const QString& title, QWidget* parent) : DarkButtonCell(look(), title, parent) {}

YesButton::YesButton(QWidget* parent) : QAbstractButton(parent) {
    setText("Title");
    setFocusPolicy(Qt::NoFocus);
}

void YesButton::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the region being repainted is filled; the title is centred across the whole button.
    p.fillRect(event->rect(), Colours::fractions(0.5, 0.8, 0.0, 0.8));
    p.setPen(QColor(0, 255, 0));
    p.setFont(helvetica(13));
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace vantrel
