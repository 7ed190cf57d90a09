/*
 * Makes a frameless, translucent top-level widget that hands a left press to the window system's
 * move.
 */
#include "ui/VantrelWindow.h"

#include <QMouseEvent>
#include <QWindow>

namespace vantrel {

VantrelWindow::VantrelWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void VantrelWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) moveWindowFrom(this);
    QWidget::mousePressEvent(event);
}

void moveWindowFrom(QWidget* widget) {
    if (!widget) return;
    // windowHandle is null until the native window exists, so nothing moves then.
    if (QWindow* handle = widget->window()->windowHandle()) handle->startSystemMove();
}

}  // namespace vantrel
