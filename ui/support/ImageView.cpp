/*
 * Paints the image stretched smoothly over the whole view at its opacity, skipping null images and
 * zero-size views.
 */
#include "ui/support/ImageView.h"

#include <QPainter>

namespace vantrel {

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    p.drawImage(QRectF(rect()), image_);
}

}  // namespace vantrel
