/*
 * Sets up the help button as a fixed 21 × 21 button that never takes focus and tracks hover. It
 * paints its image stretched over the whole button at the opacity the hover state gives.
 */
#include "ui/ChromeButtonCell.h"

#include <QPainter>

namespace vantrel {

ChromeButtonCell::ChromeButtonCell(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(21, 21);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void ChromeButtonCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity());
    if (!image_.isNull()) p.drawImage(rect(), image_);
}

}  // namespace vantrel
