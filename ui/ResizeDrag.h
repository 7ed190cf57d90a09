#pragma once
// The handle at the bottom of the main window that changes the window's height. It draws
// "grip" at its bottom-left corner; the mouse over it shows the up-down cursor.
//
// A press starts a drag on the host's window W; each move while the button is down posts
// "ScrollResize" (the handle as sender) and resizes W with its top edge fixed: its height is
// the start height plus the distance moved, then held within [360, W's maximum height] (the
// maximum wins when it is lower). The release ends the drag and, when the mouse moved, hands
// the last height before the limits, less 228, to the host's `tableSize` when that is above
// 360. Events after the release change nothing.
#include <QWidget>

namespace vantrel {

class ResizeHost {
public:
    virtual ~ResizeHost() = default;
    virtual QWidget* resizedWindow() = 0;
    virtual void tableSize(double size) = 0;
};

class ResizeDrag : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumContent = 360;
    static constexpr int kTableOffset = 228;

    ResizeDrag(ResizeHost& host, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {40, 8}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ResizeHost& host_;
    bool dragging_ = false;
    bool moved_ = false;
    qreal startY_ = 0;
    QRect startFrame_;
    float resultSize_ = 150;
};

}  // namespace vantrel
