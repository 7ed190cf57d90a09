#pragma once
// A window without the system's frame: frameless, with a transparent background, moved by a
// press on its background (the system's move). It takes focus and typing like any window.
#include <QWidget>

namespace vantrel {

class VantrelWindow : public QWidget {
    Q_OBJECT
public:
    explicit VantrelWindow(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Starts the system's move of the window that holds `widget` (nothing without a native window).
void moveWindowFrom(QWidget* widget);

}  // namespace vantrel
