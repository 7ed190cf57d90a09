#pragma once
// Small views of the account forms, placed by the screens' layouts.
//
// - GreyBackground: filled with `Colours::lightGrey`.
// - WhiteCircleView: a circle inscribed in the bounds inset by 1, stroked 2 px in
//   `Colours::whiteCircleOutline`, then filled white (the fill covers the inner half of the line).
// - MouseBox: filled with `Colours::boilerplateBox`; under the mouse `boilerplateBoxRollover`
//   and the pointing hand; the arrow again when the mouse leaves.
#include <QColor>
#include <QWidget>

namespace vantrel {

class GreyBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class WhiteCircleView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class MouseBox : public QWidget {
    Q_OBJECT
public:
    explicit MouseBox(QWidget* parent = nullptr);
    QColor fillColor() const { return fill_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QColor fill_;
};

}  // namespace vantrel
