#pragma once
// The small icon-and-label buttons of list rows: the icon 15 × 15 at (0, 9), the label in
// "Helvetica" 13 at x = 20, vertically centred, no background. At rest the icon is at 30 %.
// Entering shows the rollover image at full opacity and the hover text colour; leaving returns
// to rest unless the button is on. A state change (a click, or `setState`) sets the look by
// each cell's rule:
//
// | cell                    | hover text                     | leaving text         | state change                            |
// | FavouriteButtonCell     | favouritesButtonRollover       | favouritesButton     | on: favouritesButtonOn, rollover, 1.0;  |
// |                         |                                |                      | off: image, favouritesButton, 0.3       |
// | RemoveRecentButtonCell  | removeRecentButtonRollover     | removeRecentButton   | image, removeRecentButton, 0.3          |
// | DownloadButtonCell      | downloadButtonRollover         | favouritesButton     | image, removeRecentButton, 0.3          |
#include <QImage>

#include "ui/Colours.h"
#include "ui/support/CellButton.h"

namespace vantrel {

class RowIconButtonCell : public CellButton {
    Q_OBJECT
public:
    explicit RowIconButtonCell(const QString& title, QWidget* parent = nullptr);

    void setImages(const QImage& image, const QImage& rolloverImage);
    // Sets the look for the state, then the state itself.
    void setState(bool on);

    const QColor& textColor() const { return textColor_; }
    const QImage& shownImage() const { return shownImage_; }
    qreal iconOpacity() const { return opacity_; }

protected:
    // The text colours of a cell's look, and whether "on" lights it up (favouritesButtonOn, the
    // rollover image at full opacity) rather than putting it at rest.
    struct Rules {
        QColor (*hover)();
        QColor (*leaving)();
        QColor (*stateText)();
        bool litWhenOn;
    };
    virtual Rules rules() const = 0;
    // The look a state change gives.
    void applyStateLook(bool on);
    void rest(const QColor& text);

    void mouseEntered() override;
    void mouseExited() override;
    void paintEvent(QPaintEvent*) override;

    QColor textColor_;
    QImage image_, rolloverImage_, shownImage_;
    QString shownTitle_;
    qreal opacity_ = 0.3;
};

class FavouriteButtonCell : public RowIconButtonCell {
    Q_OBJECT
public:
    using RowIconButtonCell::RowIconButtonCell;

protected:
    Rules rules() const override {
        return {&Colours::favouritesButtonRollover, &Colours::favouritesButton, &Colours::favouritesButton, true};
    }
};

class RemoveRecentButtonCell : public RowIconButtonCell {
    Q_OBJECT
public:
    using RowIconButtonCell::RowIconButtonCell;

protected:
    Rules rules() const override {
        return {&Colours::removeRecentButtonRollover, &Colours::removeRecentButton, &Colours::removeRecentButton,
                false};
    }
};

class DownloadButtonCell : public RowIconButtonCell {
    Q_OBJECT
public:
    using RowIconButtonCell::RowIconButtonCell;

protected:
    Rules rules() const override {
        return {&Colours::downloadButtonRollover, &Colours::favouritesButton, &Colours::removeRecentButton, false};
    }
};

}  // namespace vantrel
