#include "ui/RowIconButtonCells.h"

#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/Fonts.h"

namespace vantrel {

RowIconButtonCell::RowIconButtonCell(const QString& title, QWidget* parent)
    : CellButton(parent), textColor_(Colours::favouritesButton()) {
    setText(title);
    // A click changes the state on the platform: the cell sets its look as for `setState`.
    connect(this, &QAbstractButton::clicked, this, [this] { applyStateLook(isOn()); retitle(); });
}

void RowIconButtonCell::setImages(const QImage& image, const QImage& rolloverImage) {
    image_ = image;
    rolloverImage_ = rolloverImage;
    shownImage_ = image;
    retitle();
}

void RowIconButtonCell::setState(bool on) {
    applyStateLook(on);
    if (isCheckable()) setChecked(on);
    retitle();
}

void RowIconButtonCell::rest(const QColor& text) {
    shownImage_ = image_;
    textColor_ = text;
    opacity_ = 0.3;
}

void RowIconButtonCell::mouseEntered() {
    pointingHandCursor();
    opacity_ = 1.0;
    shownImage_ = rolloverImage_;
    textColor_ = hoverColour();
    retitle();
}

void RowIconButtonCell::mouseExited() {
    arrowCursor();
    if (isOn()) return;
    rest(leavingColour());
    retitle();
}

void RowIconButtonCell::paintEvent(QPaintEvent*) {
    if (shownTitle_.isEmpty()) shownTitle_ = text();
    QPainter p(this);
    const QFont font = helvetica(13);
    drawTextAt(p, QPointF(20, height() / 2.0 - textSize(shownTitle_, font).height() / 2), shownTitle_, font,
               textColor_);
    if (!shownImage_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(opacity_);
        p.drawImage(QRectF(0, 9, 15, 15), shownImage_);
    }
}

QColor FavouriteButtonCell::hoverColour() const { return Colours::favouritesButtonRollover(); }
QColor FavouriteButtonCell::leavingColour() const { return Colours::favouritesButton(); }
void FavouriteButtonCell::applyStateLook(bool on) {
    if (on) {
        textColor_ = Colours::favouritesButtonOn();
        shownImage_ = rolloverImage_;
        opacity_ = 1.0;
    } else {
        rest(Colours::favouritesButton());
    }
}

QColor RemoveRecentButtonCell::hoverColour() const { return Colours::removeRecentButtonRollover(); }
QColor RemoveRecentButtonCell::leavingColour() const { return Colours::removeRecentButton(); }
void RemoveRecentButtonCell::applyStateLook(bool) { rest(Colours::removeRecentButton()); }

QColor DownloadButtonCell::hoverColour() const { return Colours::downloadButtonRollover(); }
QColor DownloadButtonCell::leavingColour() const { return Colours::favouritesButton(); }
void DownloadButtonCell::applyStateLook(bool) { rest(Colours::removeRecentButton()); }

}  // namespace vantrel
