#pragma once
// The title strip's help button: its image, fully opaque, 0.7 opaque while the pointer is over
// it, never bordered.
#include <QAbstractButton>
#include <QImage>

namespace vantrel {

class ChromeButtonCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChromeButtonCell(QWidget* parent = nullptr);

    void setImage(const QImage& image) { image_ = image; update(); }
    qreal opacity() const { return hovered_ ? 0.7 : 1.0; }
    void setHovered(bool hovered) { hovered_ = hovered; update(); }
    QSize sizeHint() const override { return {21, 21}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }

private:
    QImage image_;
    bool hovered_ = false;
};

}  // namespace vantrel
