#pragma once
// The base of the screens a window shows: a widget that is prepared again each time it is shown.
#include <QWidget>

namespace vantrel {

class ScreenView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Refreshes the screen each time it is shown.
    virtual void wakeUp() = 0;
};

}  // namespace vantrel
