/*
 * Drop area that highlights while a drag of local folders is over it, and passes a single dropped
 * local path to its FolderDropTarget. setHighlighted is the one place that changes the flag, and
 * it always swaps the image with it. The two images are loaded once, on first use, and shared by
 * every instance. A press on either view moves the window through moveWindowFrom.
 */
#include "ui/DragDropView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "ui/VantrelWindow.h"
#include "ui/support/AppImages.h"

namespace vantrel {

namespace {
// Function-local statics load each image once, at first call, rather than at program start.
const QImage& normalImage() {
    static const QImage image = AppImages::named("drop");
    return image;
}
const QImage& highlightedImage() {
    static const QImage image = AppImages::named("drop-over");
    return image;
}
}  // namespace

DragDropView::DragDropView(FolderDropTarget& target, QWidget* parent) : ImageView(parent), target_(target) {
    setAcceptDrops(true);
    setImage(normalImage());
}

void DragDropView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setImage(highlighted ? highlightedImage() : normalImage());
}

void DragDropView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // A drag without URLs skips the check and falls through to being accepted.
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            // One entry that is not a local directory refuses the whole drag, even if the others
            // are folders.
            if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) {
                setHighlighted(false);
                event->ignore();
                return;
            }
        }
    }
    setHighlighted(true);
    event->acceptProposedAction();
}

void DragDropView::dragLeaveEvent(QDragLeaveEvent*) { setHighlighted(false); }

void DragDropView::dropEvent(QDropEvent* event) {
    // The highlight is cleared first, so it goes away even when the drop hands nothing on.
    setHighlighted(false);
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // Several URLs, or a non-local one, reach no target. The path goes on as UTF-8 through
        // QString::toStdString.
        if (urls.size() == 1 && urls.front().isLocalFile()) target_.droppedFolder(urls.front().toLocalFile().toStdString());
    }
    event->acceptProposedAction();
}

void DragDropView::mousePressEvent(QMouseEvent*) { moveWindowFrom(this); }

void DraggableImageView::mousePressEvent(QMouseEvent*) { moveWindowFrom(this); }

}  // namespace vantrel
