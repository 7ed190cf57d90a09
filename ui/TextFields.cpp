/*
 * Draws plain text for two cell widgets through a QTextDocument with no margin, and gives two line
 * edits a grey text colour. Both cells measure and draw with the same Helvetica 13 font, so the
 * rectangle they compute matches the text that is drawn.
 */
#include "ui/TextFields.h"

#include <QPainter>
#include <QTextDocument>

#include "ui/support/Fonts.h"
#include "ui/support/TextMeasure.h"

namespace vantrel {

namespace {
QFont fieldFont() { return helvetica(13); }
}  // namespace

ErrorTextFieldCell::ErrorTextFieldCell(QWidget* parent) : QWidget(parent) {}

void ErrorTextFieldCell::setText(const QString& text) {
    text_ = text;
    update();
}

QRectF ErrorTextFieldCell::titleRectForBounds(const QRectF& bounds, qreal textHeight) {
    QRectF r = bounds;
    r.moveTop(bounds.y() + textHeight / 2);
    return r;
}

qreal ErrorTextFieldCell::textHeight() const {
    // Empty text has height 0; otherwise the text is measured wrapped at the widget's width, and
    // half of that moves the title rect down in titleRectForBounds.
    return text_.isEmpty() ? 0 : TextMeasure::height(text_, fieldFont(), width());
}

void ErrorTextFieldCell::paintEvent(QPaintEvent*) {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    const QRectF r = titleRectForBounds(rect(), textHeight());
    auto document = TextMeasure::plainDocument(text_, fieldFont(), palette().color(QPalette::WindowText));
    // Without a zero margin the document would inset the text from the rect's corner, which was
    // measured without one.
    document->setDocumentMargin(0);
    document->setTextWidth(r.width());
    p.translate(r.topLeft());
    document->drawContents(&p, QRectF(QPointF(0, 0), r.size()));
}

VantrelTextFieldCell::VantrelTextFieldCell(QWidget* parent) : QWidget(parent) {}

void VantrelTextFieldCell::setText(const QString& text) {
    text_ = text;
    update();
}

QRectF VantrelTextFieldCell::titleRectForBounds(const QRectF& bounds, QSizeF textSize) {
    // Example: bounds 100 wide and text 120 wide give min(120, 90) = 90; bounds 8 wide give −2,
    // clamped to 0, and paintEvent then draws nothing.
    const qreal width = std::max<qreal>(0, std::min(textSize.width(), bounds.width() - 10));
    return QRectF(bounds.x() + 10, bounds.y() + 5, width, textSize.height());
}

QSizeF VantrelTextFieldCell::textSize() const {
    if (text_.isEmpty()) return {0, 0};
    const qreal w = TextMeasure::lineWidth(text_, fieldFont());
    // The height is measured at the same clamped width the title rect uses, so the wrapping
    // measured and the wrapping drawn agree.
    return {w, TextMeasure::height(text_, fieldFont(), std::max<qreal>(0, std::min(w, width() - 10.0)))};
}

void VantrelTextFieldCell::paintEvent(QPaintEvent*) {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) return;
    const QRectF r = titleRectForBounds(rect(), textSize());
    if (r.width() <= 0) return;
    QPainter p(this);
    auto document = TextMeasure::plainDocument(text_, fieldFont(), palette().color(QPalette::WindowText));
    document->setDocumentMargin(0);
    document->setTextWidth(r.width());
    p.translate(r.topLeft());
    document->drawContents(&p, QRectF(QPointF(0, 0), r.size()));
}

CustomTextField::CustomTextField(QWidget* parent) : QLineEdit(parent) {
    // Setting the colour again when editing finishes keeps the grey after focus leaves.
    connect(this, &QLineEdit::editingFinished, this, &CustomTextField::setColor);
}

void CustomTextField::setColor() {
    // The caret is drawn in the text colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Text, grey());
    setPalette(pal);
}

void CustomTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    setColor();
}

CustomSecureTextField::CustomSecureTextField(QWidget* parent) : QLineEdit(parent) {
    // Password echo mode shows each character as the platform's mask character.
    setEchoMode(QLineEdit::Password);
}

void CustomSecureTextField::customize() {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, CustomTextField::grey());
    setPalette(pal);
}

void CustomSecureTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    customize();
}

}  // namespace vantrel
