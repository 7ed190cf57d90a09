/*
 * Implements the image-swap button. On entering, it looks up a hover image by the subclass's
 * rules, keeps the current image in oldImage_ and shows the hover image, with an optional
 * cross-fade from the old one. On exiting, it restores oldImage_. The fade animation is created on
 * the first animated hover and reused afterwards. paintEvent reads the fade's current value to
 * blend fadingFrom_ under image_.
 */
#include "ui/HoverButtonCells.h"

#include <QPainter>
#include <QVariantAnimation>

#include "platform/NotificationCenter.h"
#include "ui/support/AppImages.h"

namespace vantrel {

ImageSwapButtonCell::ImageSwapButtonCell(QWidget* parent) : CellButton(parent) {}

void ImageSwapButtonCell::setImage(const QImage& image) {
    image_ = image;
    update();
}

QSize ImageSwapButtonCell::sizeHint() const { return image_.isNull() ? QSize(24, 24) : image_.size(); }

void ImageSwapButtonCell::post(const char* name) {
    NotificationCenter::defaultCenter().post(name, nullptr, this);
}

void ImageSwapButtonCell::mouseEntered() {
    const Rules r = rules();
    if (r.source == Source::Named) {
        // For named images the notice is posted before the image is loaded; for the alternate
        // image it is posted after the image is read.
        if (r.notices) post("hoveron");
        hoverImage_ = AppImages::named(r.name);
    } else {
        hoverImage_ = alternate_;
        if (r.notices) post("hoveron");
    }
    // With no hover image nothing is kept or swapped, and the current image stays.
    const bool swap = !hoverImage_.isNull();
    if (swap) {
        oldImage_ = image_;
        if (r.animated) {
            // The image changes at once; the painting fades from the old one over 0.25 s.
            fadingFrom_ = image_;
            if (!fade_) {
                fade_ = new QVariantAnimation(this);
                fade_->setStartValue(0.0);
                fade_->setEndValue(1.0);
                fade_->setDuration(FolderHoverButtonCell::kFadeMilliseconds);
                connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
                connect(fade_, &QVariantAnimation::finished, this, [this] {
                    fadingFrom_ = QImage();
                    update();
                });
            }
            // Stopping before starting restarts a fade that is still running from 0, so a quick
            // re-entry fades afresh.
            fade_->stop();
            fade_->start();
        }
        setImage(hoverImage_);
    }
    // Only rules with handOnlyOnSwap, such as the folder cell's, withhold the pointing hand when
    // no image was swapped.
    if (swap || !r.handOnlyOnSwap) pointingHandCursor();
}

void ImageSwapButtonCell::mouseExited() {
    if (rules().notices) post("hoveroff");
    // Until a first swap oldImage_ is null, so leaving only posts the notice.
    if (oldImage_.isNull()) return;
    if (fade_) fade_->stop();
    fadingFrom_ = QImage();
    setImage(oldImage_);
    arrowCursor();
}

void ImageSwapButtonCell::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    auto place = [this](const QImage& image) {
        QSizeF s = image.size();
        // Only images larger than the widget are scaled down; smaller ones keep their size and are
        // centred.
        if (s.width() > width() || s.height() > height()) s.scale(size(), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - s.width()) / 2.0, (height() - s.height()) / 2.0), s);
    };
    // When no fade is running, t is 1, so the old image is not drawn at all.
    const qreal t = (fade_ && fade_->state() == QAbstractAnimation::Running) ? fade_->currentValue().toReal() : 1.0;
    if (!fadingFrom_.isNull() && t < 1.0) {
        p.setOpacity(1.0 - t);
        p.drawImage(place(fadingFrom_), fadingFrom_);
        // The new image is drawn at opacity t. For example, at t = 0.4 the old image shows at 0.6
        // and the new one at 0.4.
        p.setOpacity(t);
    }
    if (!image_.isNull()) p.drawImage(place(image_), image_);
}

}  // namespace vantrel
