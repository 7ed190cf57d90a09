#pragma once
// Views that only draw. `SolidTop`, `GreyLine`, `DashedBox` and `FavouritesBox` paint in y-up
// coordinates ((0, 0) at the bottom-left); `FlippedView` is top-down like any Qt widget;
// `VantrelRounded` and `VantrelLayerBacked` draw nothing.
//
// - SolidTop: a 350 × 44 dark bar whose corner at (350, 0) is rounded with radius 18, whatever
//   the view's size; its colour (0.08, 0.14, 0.11) is set by the first SolidTop made.
// - GreyLine: a 1-point rule in RGB 59, 59, 59: vertical at x = 0.5 when the view is 1 wide,
//   otherwise horizontal at y = 0.5.
// - DashedBox: a rounded frame (radius 10) in `Colours::dashedLine`, dashes 12 on, 6 off, of
//   which only the inner 3 points show (a 6-point line clipped to the outline).
// - FavouritesBox: a `Colours::favouritesArea` panel whose bottom corners are rounded (radius 6)
//   with a 1-point `Colours::favouritesLine` rule along its top edge.
#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace vantrel {

class SolidTop : public QWidget {
    Q_OBJECT
public:
    explicit SolidTop(QWidget* parent = nullptr);
    // The outline, in the fixed y-up coordinates of the bar.
    static QPainterPath bezierPathWithRadius();
    static QColor fillColour();

protected:
    void paintEvent(QPaintEvent*) override;
};

class GreyLine : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class DashedBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class FavouritesBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class FlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class VantrelRounded : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class VantrelLayerBacked : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

}  // namespace vantrel
