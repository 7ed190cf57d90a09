/*
 * Fills the asked rectangle with the view's one fill colour.
 */
#include "ui/PlaceholderView.h"

namespace vantrel {

void PlaceholderView::drawRect(QPainter& painter, const QRectF& dirtyRect) const {
    painter.fillRect(dirtyRect, fillColor_);
}

}  // namespace vantrel
