#pragma once
// A plain image view: draws its image scaled into its whole rectangle, source-over, at its
// opacity; draws nothing without an image.
#include <QImage>
#include <QWidget>

namespace vantrel {

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr) : QWidget(parent) {}

    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    const QImage& image() const { return image_; }
    void setOpacity(qreal opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    qreal opacity_ = 1.0;
};

}  // namespace vantrel
