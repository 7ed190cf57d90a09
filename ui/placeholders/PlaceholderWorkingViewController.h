#pragma once
// Stand-in for the project dashboard: shows what the hub and the delegate hand it and keeps the
// view-in-browser button that the server start enables. Subscribed to the hub notices and the
// project name by whoever creates it (`observe`), it also prunes stale devices every 5 seconds.
#include <functional>

#include "ui/ActionButtonCell.h"
#include "ui/placeholders/PlaceholderScreen.h"

namespace vantrel {

class PlaceholderWorkingViewController : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit PlaceholderWorkingViewController(QWidget* parent = nullptr);

    ActionButtonCell* localButton() const { return localButton_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    ActionButtonCell* localButton_;
};

}  // namespace vantrel
