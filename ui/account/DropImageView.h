#pragma once
// The avatar picker of the signup screen: shows "head@2x" until a picture is taken. A click opens
// the file sheet; a drop takes a local file's picture (its extension goes with it) or image data
// (no extension). Refusals are posted as "FlashMessage" {"error", "field": "image"} and change
// nothing; a picture taken is written as three copies into ProfileImages/ of the support folder:
//
//   avatar-original.<ext>   longer side 500 (up or down)
//   avatar-small@2x.<ext>   120 × 120: the square picture, or the top-centre square of the
//                           picture scaled to a longer side of 240
//   avatar-small.<ext>      60 × 60 of the same
//
// ext is the lower-cased extension ("jpeg"/"pjpeg" → "jpg"); "png" is encoded as PNG, "jpg" as
// JPEG. Files are written whole or not at all; write failures are logged. Main thread; the
// pictures are scaled and written while the pick or drop is handled.
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QMimeData;

namespace vantrel {

class NotificationCenter;
class Panels;

class DropImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPanelMessage = "Please select an image for your avatar.";
    static constexpr const char* kNotJpegOrPng = "Please make sure your image is a JPEG or PNG";
    static constexpr const char* kTooSmall = "The minimum image dimensions we accept are 300x300";
    static constexpr const char* kDamaged = "Oh no, the image could not be loaded, it may be damaged or unsupported";
    static constexpr const char* kProportions = "Your image proportions are either too wide or too tall";

    // `profileImages` is the folder the copies go to (created when needed).
    DropImageView(NotificationCenter& notifications, Panels& panels, QString profileImages,
                  QWidget* parent = nullptr);

    const QImage& droppedImage() const { return droppedImage_; }
    void setDroppedImage(const QImage& image);

    // The pipeline: true when the picture was taken. A null picture is one that did not decode.
    bool tryToDealWithImage(const QImage& image, std::optional<QString> extension);
    // A picture from a file (null when it does not decode or is too large for the reader).
    static QImage loadImage(const QString& path);

    // (M, h ÷ w × M) or (w ÷ h × M, M), the computed side in single precision.
    static QSizeF sizeForMaxSide(const QImage& image, float maxSide);
    static QByteArray imageResizeToMaxSide(const QImage& image, float maxSide, const QString& filetype);
    static QByteArray imageResize(const QImage& image, QSizeF newSize, const QString& filetype);
    static QByteArray cropTopCenter(const QImage& image, QSizeF newSize, const QString& filetype);
    static QByteArray representationOfImage(const QImage& image, const QString& filetype);

    // Drag and drop on pasteboard contents (the event handlers call these).
    bool canMakeImage(const QMimeData* data) const;
    bool performDragOperation(const QMimeData* data);
    // The file sheet (what a press opens).
    void openPanel();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void flash(const char* message);
    bool refuse(const char* message);
    static QImage drawn(const QImage& image, QSizeF size);
    static QByteArray encoded(const QImage& image, const QString& filetype);
    void write(const QString& name, const QByteArray& data);

    NotificationCenter& notifications_;
    Panels& panels_;
    QString profileImages_;
    QImage droppedImage_;
};

}  // namespace vantrel
