#pragma once
// Mouse and look helpers for the cell tests.
#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWidget>

namespace vantrel::test {

// The enter and leave events that Qt sends a widget when the pointer crosses its edge.
inline void sendEnter(QWidget* widget) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &event);
}
inline void sendLeave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace vantrel::test
