#pragma once
// A side-menu and dashboard button: an icon at the left and "count title" in bold at x = 40.
//
// Looks: normal (its image, text `Colours::actionButton`), hovered (the rollover image), on
// (the rollover image, text `Colours::actionButtonOn`) and disabled (text
// `Colours::actionButtonDisabled`, icon at 30 %, no reaction to the mouse). The title is taken
// once: the singular is the title, the plural the title followed by "s"; `updateNumber` shows
// the singular only for the text "1" exactly.
//
// "Disabled" is the cell's own look, not Qt's: `updateDisabled` stores it and redraws,
// `setCellDisabled` only stores it (the look shows at the next redraw). Neither disables the
// button itself.
#include <QImage>

#include "ui/support/CellButton.h"

namespace vantrel {

class ActionButtonCell : public CellButton {
    Q_OBJECT
public:
    explicit ActionButtonCell(const QString& title, QWidget* parent = nullptr);

    // The button's image and alternate (rollover) image.
    void setImages(const QImage& image, const QImage& rolloverImage);

    void updateNumber(const QString& number);
    void updateDisabled(bool disabled);
    void setCellDisabled(bool disabled) { disabled_ = disabled; }
    bool isCellDisabled() const { return disabled_; }

    const QString& shownTitle() const { return shownTitle_; }
    const QString& number() const { return number_; }
    // The text drawn: the title, or the count, a space and the title.
    QString drawnText() const;
    // The text colour and icon of the current look (what the next drawing uses).
    QColor textColour() const;
    const QImage& shownImage() const { return shownImage_; }

    static constexpr int kTextX = 40;
    static constexpr int kIconSide = 22;

    QSize sizeHint() const override { return {200, 40}; }

protected:
    void mouseEntered() override;
    void mouseExited() override;
    void paintEvent(QPaintEvent*) override;

private:
    void takeTitle();

    bool disabled_ = false;
    bool titleTaken_ = false;
    QColor standardBackground_ = Qt::transparent;
    QImage image_, rolloverImage_, shownImage_;
    QString number_, singular_, plural_, shownTitle_;
};

}  // namespace vantrel
