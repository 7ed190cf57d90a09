#pragma once
// The drop area for one project folder. It shows "drop", or "drop-over" while a drag that it
// accepts is over it (the two images are shared by all drop areas).
//
// A drag with file names is accepted when every name is a local folder (a non-local URL or a
// vanished path is not one); at the first that is not, the area stays plain and the drag is
// refused. A drag with no file names, or an empty list, is accepted too. Dropping hands the
// path to the target's `droppedFolder` only when there is exactly one; the drop is accepted in
// every case. A press on the area moves the window.
#include <string>

#include "ui/support/ImageView.h"

namespace vantrel {

class FolderDropTarget {
public:
    virtual ~FolderDropTarget() = default;
    virtual void droppedFolder(const std::string& path) = 0;
};

class DragDropView : public ImageView {
    Q_OBJECT
public:
    DragDropView(FolderDropTarget& target, QWidget* parent = nullptr);

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    FolderDropTarget& target_;
    bool highlighted_ = false;
};

// A plain image view that moves its window when pressed.
class DraggableImageView : public ImageView {
    Q_OBJECT
public:
    using ImageView::ImageView;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace vantrel
