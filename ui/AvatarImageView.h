#pragma once
// The account avatar: its image drawn at its own size, centred. The mouse over it shows the
// pointing hand, follows mouse moves, takes the focus and posts "hoveron"; leaving shows the
// arrow and posts "hoveroff" (the view as sender, no user info). A click does nothing.
#include "ui/support/ImageView.h"

namespace vantrel {

class AvatarImageView : public QWidget {
    Q_OBJECT
public:
    explicit AvatarImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override {}

private:
    QImage image_;
};

}  // namespace vantrel
