#pragma once
// The common base of the main window's screens: a view that is refreshed each time it is shown.
#include <QWidget>

namespace vantrel {

class ScreenView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void wakeUp() = 0;
};

}  // namespace vantrel
