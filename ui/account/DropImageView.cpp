/*
 * Takes an avatar picture from a click-opened file sheet or a drag and drop, then checks it. The
 * extension must be jpg or png, the picture must decode, each side must be at least 300, and the
 * width-to-height ratio must lie between 0.6 and 1.5. A picture that passes replaces all earlier
 * avatar files and is written as an original plus small square copies. Every resize goes through
 * drawn, which scales onto a transparent bitmap, and then encoded. The widget then shows the
 * 120-pixel square.
 */
#include "ui/account/DropImageView.h"

#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include "core/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Panels.h"
#include "ui/support/AppImages.h"
#include "ui/support/Localized.h"

namespace vantrel {
namespace {

// Only the first URL of the pasteboard is considered.
std::optional<QString> localFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    return urls.front().toLocalFile();
}

// A remote first URL rejects the whole drop, even when image data is also present.
bool hasRemoteUrl(const QMimeData* data) {
    return data && data->hasUrls() && !data->urls().isEmpty() && !data->urls().front().isLocalFile();
}

}  // namespace

DropImageView::DropImageView(NotificationCenter& notifications, Panels& panels, QString profileImages, QWidget* parent)
    : QWidget(parent), notifications_(notifications), panels_(panels), profileImages_(std::move(profileImages)) {
    setObjectName("dropImage");
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    droppedImage_ = AppImages::named("head@2x");
}

void DropImageView::setDroppedImage(const QImage& image) {
    droppedImage_ = image;
    update();
}

void DropImageView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to the whole widget, without keeping its proportions.
    if (!droppedImage_.isNull()) p.drawImage(QRectF(rect()), droppedImage_);
    (void)event;
}

void DropImageView::mousePressEvent(QMouseEvent*) { openPanel(); }

void DropImageView::openPanel() {
    // The sheet answers later, so the guard drops the answer if the view is gone. An empty path
    // ends without any change or message.
    QPointer<DropImageView> self(this);
    panels_.chooseFile(window(), localized(kPanelMessage).toStdString(), {"jpg", "png", "jpeg", "pjpeg"},
                       [self](const std::string& path) {
                           if (!self || path.empty()) return;
                           const QString file = QString::fromStdString(path);
                           const QString suffix = QFileInfo(file).suffix();
                           self->tryToDealWithImage(loadImage(file),
                                                    suffix.isEmpty() ? std::nullopt : std::optional<QString>(suffix));
                       });
}

QImage DropImageView::loadImage(const QString& path) {
    QImageReader reader(path);
    // The stored orientation tag is not applied, so width and height are checked as the pixels are
    // stored.
    reader.setAutoTransform(false);
    return reader.read();  // null when it does not decode or passes the allocation limit
}

bool DropImageView::canMakeImage(const QMimeData* data) const {
    if (!data || hasRemoteUrl(data)) return false;
    if (auto file = localFile(data)) return QImageReader(*file).canRead();
    return data->hasImage();
}

void DropImageView::dragEnterEvent(QDragEnterEvent* event) {
    // The drop is offered only when copying is among the allowed actions.
    if (canMakeImage(event->mimeData()) && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropImageView::dropEvent(QDropEvent* event) {
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool DropImageView::performDragOperation(const QMimeData* data) {
    // Anything canMakeImage rejects, including a remote URL, is reported as damaged.
    if (!canMakeImage(data)) return refuse(kDamaged);
    if (auto file = localFile(data)) {
        const QString suffix = QFileInfo(*file).suffix();
        return tryToDealWithImage(loadImage(*file), suffix.isEmpty() ? std::nullopt : std::optional<QString>(suffix));
    }
    // Image data brings no extension, and tryToDealWithImage refuses a picture without one as not
    // JPEG or PNG.
    return tryToDealWithImage(qvariant_cast<QImage>(data->imageData()), std::nullopt);
}

void DropImageView::flash(const char* message) {
    notifications_.post("FlashMessage", {{"error", localized(message).toStdString()}, {"field", "image"}});
}

bool DropImageView::refuse(const char* message) {
    flash(message);
    return false;
}

bool DropImageView::tryToDealWithImage(const QImage& image, std::optional<QString> extension) {
    // Clears any earlier image error first, so only the outcome of this attempt stays shown.
    notifications_.post("FlashMessage", {{"error", ""}, {"field", "image"}});
    QString ext = extension ? extension->toLower() : QString();
    if (ext == "jpeg" || ext == "pjpeg") ext = "jpg";
    if (!extension || (ext != "jpg" && ext != "png")) return refuse(kNotJpegOrPng);
    if (image.isNull()) return refuse(kDamaged);
    const int w = image.width(), h = image.height();
    if (w < 300 || h < 300) return refuse(kTooSmall);
    const float proportion = static_cast<float>(w) / static_cast<float>(h);
    // Example: 400×300 gives 1.33 and passes, 600×300 gives 2.0 and is refused, 300×600 gives 0.5
    // and is refused.
    if (proportion < 0.6f || proportion > 1.5f) return refuse(kProportions);

    // All six names of both types are removed, so switching from png to jpg leaves no stale copy
    // behind.
    QDir().mkpath(profileImages_);
    for (const char* name : {"avatar-original.jpg", "avatar-original.png", "avatar-small.jpg", "avatar-small.png",
                             "avatar-small@2x.jpg", "avatar-small@2x.png"})
        QFile::remove(QDir(profileImages_).filePath(name));

    // Example: 1000×800 becomes 500×400, and 300×300 is scaled up to 500×500.
    write("avatar-original." + ext, imageResizeToMaxSide(image, 500, ext));
    if (w == h) {
        write("avatar-small." + ext, imageResize(image, QSizeF(60, 60), ext));
        const QByteArray twice = imageResize(image, QSizeF(120, 120), ext);
        write("avatar-small@2x." + ext, twice);
        setDroppedImage(QImage::fromData(twice));
    } else {
        // Example: 400×300 scales to 240×180. Because the ratio is at least 0.6, the shorter side
        // is at least 144, so the 120 square always fits. If the crop encodes empty, no small
        // copies are written and the shown picture stays as it was.
        const QImage scaled = drawn(image, sizeForMaxSide(image, 240));
        const QByteArray square = cropTopCenter(scaled, QSizeF(120, 120), ext);
        if (!square.isEmpty()) {
            write("avatar-small@2x." + ext, square);
            const QImage part = QImage::fromData(square);
            write("avatar-small." + ext, imageResize(part, QSizeF(60, 60), ext));
            setDroppedImage(part);
        }
    }
    update();
    return true;
}

QImage DropImageView::drawn(const QImage& image, QSizeF size) {
    const int width = static_cast<int>(size.width()), height = static_cast<int>(size.height());
    if (image.isNull() || width <= 0 || height <= 0) return QImage();
    QImage bitmap(width, height, QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode copies the picture's alpha as it is instead of blending it over the transparent
    // fill.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(0, 0, width, height), image);
    p.end();
    return bitmap;
}

QByteArray DropImageView::encoded(const QImage& image, const QString& filetype) {
    if (image.isNull()) return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    const bool png = filetype.compare("png", Qt::CaseInsensitive) == 0;
    // JPEG holds no alpha, so the picture is flattened to RGB32 first.
    const QImage source = png ? image : image.convertToFormat(QImage::Format_RGB32);
    if (!source.save(&buffer, png ? "PNG" : "JPEG")) return {};
    return data;
}

QSizeF DropImageView::sizeForMaxSide(const QImage& image, float maxSide) {
    const float w = static_cast<float>(image.width()), h = static_cast<float>(image.height());
    if (w <= 0 || h <= 0) return {};
    // Example: 300×450 with side 500 gives 333.33×500. drawn then truncates that to 333×500.
    return w >= h ? QSizeF(maxSide, static_cast<float>(h / w * maxSide))
                  : QSizeF(static_cast<float>(w / h * maxSide), maxSide);
}

QByteArray DropImageView::imageResizeToMaxSide(const QImage& image, float maxSide, const QString& filetype) {
    return imageResize(image, sizeForMaxSide(image, maxSide), filetype);
}

QByteArray DropImageView::imageResize(const QImage& image, QSizeF newSize, const QString& filetype) {
    return encoded(drawn(image, newSize), filetype);
}

QByteArray DropImageView::cropTopCenter(const QImage& image, QSizeF newSize, const QString& filetype) {
    if (image.isNull()) return {};
    // Top-down coordinates: the square starts at the top edge, centred across.
    const int w = static_cast<int>(newSize.width()), h = static_cast<int>(newSize.height());
    // Example: width 240 with a 120 square gives x = 60, and y is 0, so the top of the head is
    // kept.
    const int x = static_cast<int>(std::floor(image.width() / 2.0 - w / 2.0));
    const QImage part = image.copy(x, 0, w, h);
    return imageResize(part, newSize, filetype);
}

QByteArray DropImageView::representationOfImage(const QImage& image, const QString& filetype) {
    // Re-encodes the picture at its own size in the given type.
    return imageResize(image, QSizeF(image.size()), filetype);
}

void DropImageView::write(const QString& name, const QByteArray& data) {
    const QString path = QDir(profileImages_).filePath(name);
    // An empty encode is logged and skipped. Because the removal loop already deleted the old
    // file, that copy is simply absent afterwards.
    if (data.isEmpty()) {
        logLine("the avatar picture " + name.toStdString() + " could not be made");
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        logLine("could not write " + path.toStdString() + ": " + file.errorString().toStdString());
}

}  // namespace vantrel
