#pragma once
// A one-line label drawn centred horizontally and, by moving its frame, vertically: the frame
// is moved in by dy at the top and at the bottom, with
//     dy = floor((frame height − (ascent + descent)) × 0.5)
// measured on the device it draws on (Qt's descent is positive, so ascent + descent is the
// line height). The text sits at the top of the moved frame. No border, bezel or background;
// the label is never edited or selected. Paints through a QPainter, safe on worker threads as
// long as the application object exists.
#include <QColor>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace vantrel {

class VerticallyCentredTextFieldCell {
public:
    void setStringValue(const QString& text) { text_ = text; }
    const QString& stringValue() const { return text_; }
    void setFont(const QFont& font) { font_ = font; }
    const QFont& font() const { return font_; }
    void setTextColor(const QColor& colour) { textColor_ = colour; }
    const QColor& textColor() const { return textColor_; }

    // The frame moved in by dy at the top and the bottom; the font is measured on `device`
    // (its dots per inch decide how big a point is).
    QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, const QPaintDevice* device) const;

    // Draws the text in the moved frame on the painter's device.
    void drawInteriorWithFrame(const QRectF& frame, QPainter& painter) const;

private:
    QString text_;
    QFont font_;
    QColor textColor_ = Qt::black;
};

}  // namespace vantrel
