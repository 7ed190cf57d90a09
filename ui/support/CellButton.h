#pragma once
// The base of the owner-drawn button cells: a button that learns of the mouse entering and
// leaving (Qt's enter and leave events) and shares the cells' drawing rules. Cells paint in
// Qt's top-down coordinates (they are flipped views), so the specified coordinates carry over.
//
// - "On" is checkable and checked; an unchecked or uncheckable button is off.
// - Re-titling (asking for a redraw after a change of look) is `retitle()`.
// - Cursors are set on the button itself, never as an application override.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace vantrel {

class CellButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CellButton(QWidget* parent = nullptr);

    bool isOn() const { return isCheckable() && isChecked(); }
    void retitle() { update(); }

    // The shared drawing rules.
    // The rectangle (x, y), (x, h), (w, h), (w, y) of a frame, closed.
    static QPainterPath rectanglePath(const QRectF& frame);
    // Fills `path` with one colour; a clear colour leaves what is below visible.
    static void fillPath(QPainter& painter, const QPainterPath& path, const QColor& colour);
    // The size of one line of `text` in `font` (line box: ascent + descent high).
    static QSizeF textSize(const QString& text, const QFont& font);
    // Where a title's line box starts: (w/2 − text width/2 + dx, h/2 − text height/2).
    static QPointF titleOrigin(const QRectF& frame, const QSizeF& text, qreal dx = 0);
    // Draws one line of plain text with its line box's top-left corner at `origin`.
    static void drawTextAt(QPainter& painter, QPointF origin, const QString& text, const QFont& font,
                           const QColor& colour);
    // Draws a centred title by the rule above.
    static void drawTitle(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                          const QColor& colour, qreal dx = 0);
    // Draws an icon (none when null) smoothly scaled into `frame`, over what is below, at `opacity`.
    static void drawIcon(QPainter& painter, const QRectF& frame, const QImage& image, qreal opacity);

protected:
    virtual void mouseEntered() {}
    virtual void mouseExited() {}
    void pointingHandCursor() { setCursor(Qt::PointingHandCursor); }
    void arrowCursor() { setCursor(Qt::ArrowCursor); }

    void enterEvent(QEnterEvent*) override { mouseEntered(); }
    void leaveEvent(QEvent*) override { mouseExited(); }
};

// A cell whose look follows the mouse being over it: entering marks it over, sets the pointing
// hand and redraws; leaving clears the mark, sets the arrow and redraws.
class OverCellButton : public CellButton {
    Q_OBJECT
public:
    using CellButton::CellButton;
    bool over() const { return over_; }

protected:
    void mouseEntered() override;
    void mouseExited() override;

private:
    bool over_ = false;
};

}  // namespace vantrel
