#pragma once
// A coloured push button with four corners rounded by r = min(w, h) / 2, at most 4. Fill: the
// click colour while on, the rollover colour under the mouse, else the standard background
// (defaults: `Colours::blueButton`, `blueButtonRollover`, `blueButtonClick`). Title centred in
// "Helvetica-Bold" 15 when `fontSize` is "large" (the default), 12 otherwise, in the text colour
// (white).
#include <QPainterPath>

#include "ui/support/CellButton.h"

namespace vantrel {

class ColouredButtonCell : public OverCellButton {
    Q_OBJECT
public:
    explicit ColouredButtonCell(const QString& title, QWidget* parent = nullptr);

    void setStandardBackground(const QColor& c) { standardBackground_ = c; update(); }
    void setRollover(const QColor& c) { rollover_ = c; update(); }
    void setClick(const QColor& c) { click_ = c; update(); }
    void setTextColor(const QColor& c) { textColor_ = c; update(); }
    void setFontSize(const QString& size) { fontSize_ = size; update(); }
    const QColor& standardBackground() const { return standardBackground_; }
    const QColor& rollover() const { return rollover_; }
    const QColor& click() const { return click_; }
    const QColor& textColor() const { return textColor_; }
    const QString& fontSize() const { return fontSize_; }

    // The rounded outline for a frame.
    static QPainterPath roundedPath(const QRectF& frame);
    QFont titleFont() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor standardBackground_, rollover_, click_, textColor_ = Qt::white;
    QString fontSize_ = "large";
};

}  // namespace vantrel
