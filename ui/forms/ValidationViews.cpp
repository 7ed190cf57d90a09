/*
 * Draws the warning bubble and its arrow, and drives both from an error list. The bubble fills its
 * rounded rectangle and then hands its text to the cell helper. That helper centres the text
 * vertically, lays it out in a text document at the inset width and draws it clipped to the frame.
 * setText resizes the bubble to its intrinsic height before repainting. animateTheFormValidation
 * only sorts the list, reads its front entry and changes which views are visible and raised.
 */
#include "ui/forms/ValidationViews.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"
#include "ui/support/TextMeasure.h"
#include "ui/support/YUp.h"

namespace vantrel {

QRectF ValidationWarningTextFieldCell::titleRectForBounds(const QRectF& bounds, qreal textHeight) {
    QRectF r = bounds;
    // A zero height, or one that does not fit, keeps the whole bounds, so text taller than the
    // bubble starts at the top. Example: bounds y 0, height 60, text 20 high gives y 20, height
    // 20.
    if (textHeight > 0 && textHeight < bounds.height()) {
        r.setY(bounds.y() + (bounds.height() - textHeight) / 2);
        r.setHeight(textHeight);
    }
    return r;
}

void ValidationWarningTextFieldCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame,
                                                           const QString& text, const QFont& font,
                                                           const QColor& colour) {
    if (text.isEmpty()) return;
    const qreal height = TextMeasure::height(text, font, frame.width());
    QRectF title = titleRectForBounds(frame, height).adjusted(kSideInset, 0, -kSideInset, 0);
    auto document = TextMeasure::plainDocument(text, font, colour);
    // Lays the document out at the inset width before it is drawn; the returned height is not
    // needed here.
    TextMeasure::height(*document, title.width());
    // The whole text is laid out; lines below the frame are cut off by the clip.
    QTextOption option = document->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    document->setDefaultTextOption(option);
    painter.save();
    // The clip is the full frame, so the side insets only narrow the wrapping and do not clip the
    // text.
    painter.setClipRect(frame);
    painter.translate(title.topLeft());
    document->drawContents(&painter, QRectF(0, 0, title.width(), frame.height()));
    painter.restore();
}

ValidationWarning::ValidationWarning(QWidget* parent) : QWidget(parent), font_(helveticaBold(12)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

qreal ValidationWarning::textHeight(qreal width) const {
    return static_cast<float>(TextMeasure::height(text_, font_, width));
}

QSize ValidationWarning::intrinsicContentSize() const {
    // Example: text 34 high at the current width gives ceil(34 + 20) = 54.
    return QSize(width(), static_cast<int>(std::ceil(textHeight(width()) + kExtraHeight)));
}

void ValidationWarning::setText(const QString& text) {
    text_ = text;
    // geometry().bottom() is the last pixel row, so the new top is bottom − height + 1. Example:
    // bottom 99 and height 54 give top 46, which covers rows 46 to 99.
    const int bottom = geometry().bottom();
    const QSize natural = intrinsicContentSize();
    setGeometry(x(), bottom - natural.height() + 1, width(), natural.height());
    // Tells any layout that the size hint changed, since sizeHint follows the text.
    updateGeometry();
    update();
}

void ValidationWarning::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, Colours::validationWarning());
    ValidationWarningTextFieldCell::drawInteriorWithFrame(p, QRectF(rect()), text_, font_, Qt::white);
}

ValidationArrow::ValidationArrow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(10, 6);
}

void ValidationArrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // yUp flips the y axis over the widget's height, so path y 0 is the bottom row: the point (5,
    // 0) lands at the bottom and the base along the top.
    p.setTransform(yUp(height()));
    QPainterPath triangle;
    triangle.moveTo(0, 6);
    triangle.lineTo(5, 0);
    triangle.lineTo(10, 6);
    triangle.closeSubpath();
    p.fillPath(triangle, Colours::validationWarning());
}

void animateTheFormValidation(ErrorList& list, ValidationWarning& warning, ValidationArrow& arrow) {
    if (list.empty()) {
        animateTheFormValidationOut(warning, arrow);
        return;
    }
    sortNewestFirst(list);
    // After sorting, the front entry is the newest; of two entries with the same time, the
    // later-added one wins.
    const auto& newest = list.front();
    // This returns before anything is shown or hidden, even when older entries have messages.
    if (!newest.message) return;
    warning.setText(QString::fromStdString(*newest.message));
    // The bubble is raised first and the arrow second, which leaves the arrow above the bubble
    // where they overlap.
    warning.raise();
    arrow.raise();
    warning.show();
    arrow.show();
}

void animateTheFormValidationOut(ValidationWarning& warning, ValidationArrow& arrow) {
    warning.hide();
    arrow.hide();
}

}  // namespace vantrel
