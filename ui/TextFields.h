#pragma once
// Text fields and text-field cells with their own colours and text placement. All show plain
// text only.
//
// - ErrorTextFieldCell: the text placed with its top half its own height below the bounds' top.
// - VantrelTextFieldCell: wrapping text at (x + 10, y + 5), as wide as the text but at most the
//   bounds' width − 10 (never below 0), as high as the text; nothing drawn for no text.
// - CustomTextField / CustomSecureTextField: grey text (and caret) once focused, kept after
//   editing ends. The secure field shows only bullets and its text is never logged.
// - WrappingTextField: a plain text field.
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QRectF>
#include <QWidget>

namespace vantrel {

class ErrorTextFieldCell : public QWidget {
    Q_OBJECT
public:
    explicit ErrorTextFieldCell(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

    // The title rectangle: the bounds, moved down by half the text's height.
    static QRectF titleRectForBounds(const QRectF& bounds, qreal textHeight);
    qreal textHeight() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

class VantrelTextFieldCell : public QWidget {
    Q_OBJECT
public:
    explicit VantrelTextFieldCell(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

    static QRectF titleRectForBounds(const QRectF& bounds, QSizeF textSize);
    // The text's size: its width on one line and its height wrapped at that width.
    QSizeF textSize() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

class CustomTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomTextField(QWidget* parent = nullptr);
    void setColor();
    static QColor grey() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CustomSecureTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomSecureTextField(QWidget* parent = nullptr);
    void customize();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class WrappingTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

}  // namespace vantrel
