#pragma once
// The message bubble of the account forms, its arrow, and the operations that show the newest
// entry of a screen's error list in them.
//
// - ValidationWarning: a radius-8 rounded rectangle in `Colours::validationWarning` with its
//   plain text drawn over it through ValidationWarningTextFieldCell. Its natural height is the
//   height of the text wrapped at its width plus 20; a new message resizes it to that height,
//   keeping its bottom edge (the arrow's side) where it is.
// - ValidationWarningTextFieldCell: the text vertically centred in the bounds when it is lower
//   than them, drawn with 2-pixel insets at the left and the right.
// - ValidationArrow: the triangle (0, 6), (5, 0), (10, 6) in y-up coordinates, point at the
//   bottom, in `Colours::validationWarning`.
// - animateTheFormValidation: empty list → animateTheFormValidationOut; else the list is sorted
//   newest first and, when the newest entry has a message, it becomes the bubble's text and the
//   bubble and the arrow are shown above the form (arrow over bubble); an entry without a message
//   leaves both as they are.
// - animateTheFormValidationOut: hides both; the list is kept.
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/forms/ValidationError.h"

class QPainter;

namespace vantrel {

struct ValidationWarningTextFieldCell {
    static constexpr qreal kSideInset = 2;
    // The text's rectangle in `bounds` for a text `textHeight` high.
    static QRectF titleRectForBounds(const QRectF& bounds, qreal textHeight);
    static void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, const QString& text,
                                      const QFont& font, const QColor& colour);
};

class ValidationWarning : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 8;
    static constexpr qreal kExtraHeight = 20;
    explicit ValidationWarning(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    QFont textFont() const { return font_; }
    // The natural size: the current width, the wrapped text's height at it plus 20.
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override { return intrinsicContentSize(); }
    qreal textHeight(qreal width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QFont font_;
};

class ValidationArrow : public QWidget {
    Q_OBJECT
public:
    explicit ValidationArrow(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {10, 6}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

void animateTheFormValidation(ErrorList& list, ValidationWarning& warning, ValidationArrow& arrow);
void animateTheFormValidationOut(ValidationWarning& warning, ValidationArrow& arrow);

}  // namespace vantrel
