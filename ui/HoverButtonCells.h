#pragma once
// Buttons that swap their image while the mouse is over them. On entering, the cell finds its
// hover image (a named image, or the button's alternate image), and when that exists keeps the
// button's own image and shows the hover image; on leaving it puts the kept image back. They post
// "hoveron" and "hoveroff" on the default notification centre, with the cell as sender and no
// user info (all but `CloseHoverButtonCell`).
//
// | cell                    | hover image           | notices | change on entering          | pointing hand       |
// | FolderHoverButtonCell   | named "folder2"       | yes     | cross-fade of 0.25 s        | only when swapped   |
// | MacHoverButtonCell      | named "mac2"          | yes     | direct                      | always              |
// | PencilHoverButtonCell   | named "pen2"          | yes     | direct                      | always              |
// | WorldHoverButtonCell    | named "earth2"        | yes     | direct                      | always              |
// | TopHoverButtonCell      | the alternate image   | yes (after reading it) | direct       | always              |
// | CloseHoverButtonCell    | the alternate image   | no      | direct                      | always              |
//
// Leaving restores the kept image and sets the arrow cursor; with no kept image it does nothing
// more. The button draws its current image centred, scaled down to fit when larger.
#include <QImage>

#include "ui/support/CellButton.h"

class QVariantAnimation;

namespace vantrel {

class ImageSwapButtonCell : public CellButton {
    Q_OBJECT
public:
    explicit ImageSwapButtonCell(QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    const QImage& alternateImage() const { return alternate_; }
    void setAlternateImage(const QImage& image) { alternate_ = image; }
    const QImage& hoverImage() const { return hoverImage_; }
    void setHoverImage(const QImage& image) { hoverImage_ = image; }
    // The image kept at the last entering (null until then).
    const QImage& oldImage() const { return oldImage_; }

    QSize sizeHint() const override;

protected:
    enum class Source { Named, Alternate };
    struct Rules {
        Source source;
        const char* name;      // the named image, for Source::Named
        bool notices;          // posts "hoveron" / "hoveroff"
        bool animated;         // cross-fades to the hover image
        bool handOnlyOnSwap;   // the pointing hand only when the image was swapped
    };
    virtual Rules rules() const = 0;

    void mouseEntered() override;
    void mouseExited() override;
    void paintEvent(QPaintEvent*) override;

private:
    void post(const char* name);

    QImage image_;
    QImage alternate_;
    QImage hoverImage_;
    QImage oldImage_;
    QImage fadingFrom_;
    QVariantAnimation* fade_ = nullptr;
};

class FolderHoverButtonCell : public ImageSwapButtonCell {
    Q_OBJECT
public:
    using ImageSwapButtonCell::ImageSwapButtonCell;
    static constexpr int kFadeMilliseconds = 250;

protected:
    Rules rules() const override { return {Source::Named, "folder2", true, true, true}; }
};

class MacHoverButtonCell : public ImageSwapButtonCell {
    Q_OBJECT
public:
    using ImageSwapButtonCell::ImageSwapButtonCell;

protected:
    Rules rules() const override { return {Source::Named, "mac2", true, false, false}; }
};

class PencilHoverButtonCell : public ImageSwapButtonCell {
    Q_OBJECT
public:
    using ImageSwapButtonCell::ImageSwapButtonCell;

protected:
    Rules rules() const override { return {Source::Named, "pen2", true, false, false}; }
};

class WorldHoverButtonCell : public ImageSwapButtonCell {
    Q_OBJECT
public:
    using ImageSwapButtonCell::ImageSwapButtonCell;

protected:
    Rules rules() const override { return {Source::Named, "earth2", true, false, false}; }
};

class TopHoverButtonCell : public ImageSwapButtonCell {
    Q_OBJECT
public:
    using ImageSwapButtonCell::ImageSwapButtonCell;

protected:
    Rules rules() const override { return {Source::Alternate, nullptr, true, false, false}; }
};

class CloseHoverButtonCell : public ImageSwapButtonCell {
    Q_OBJECT
public:
    using ImageSwapButtonCell::ImageSwapButtonCell;

protected:
    Rules rules() const override { return {Source::Alternate, nullptr, false, false, false}; }
};

}  // namespace vantrel
