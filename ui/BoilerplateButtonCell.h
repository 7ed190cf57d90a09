#pragma once
// Tab-like buttons of the new-project screen.
//
// `BoilerplateButtonCell`: on or under the mouse, background RGB 50, 50, 50 and text 193, 193,
// 193; otherwise no background and text 63, 63, 63. Title in "Helvetica-Bold" 14, centred; the
// title "Popular" sits 1 point further left.
//
// `BoilerplateButton`: background and text colours follow a look rule (on: RGB 40, 40, 40 and
// 193, 193, 193; off: none and 63, 63, 63) applied when made and when the mouse leaves; entering
// gives the on colours. Title in "Helvetica" 13, 4 points left of centre.
#include "ui/support/CellButton.h"

namespace vantrel {

class BoilerplateButtonCell : public OverCellButton {
    Q_OBJECT
public:
    explicit BoilerplateButtonCell(const QString& title, QWidget* parent = nullptr);
    // The title's horizontal offset from centred.
    qreal titleDx() const { return text() == "Popular" ? -1 : 0; }

protected:
    void paintEvent(QPaintEvent*) override;
};

class BoilerplateButton : public CellButton {
    Q_OBJECT
public:
    explicit BoilerplateButton(const QString& title, QWidget* parent = nullptr);
    const QColor& backColor() const { return backColor_; }
    const QColor& fontColor() const { return fontColor_; }

protected:
    void mouseEntered() override;
    void mouseExited() override;
    void paintEvent(QPaintEvent*) override;

private:
    void applyLookRule();
    QColor backColor_, fontColor_;
};

}  // namespace vantrel
