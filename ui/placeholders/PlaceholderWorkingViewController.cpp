#include "ui/placeholders/PlaceholderWorkingViewController.h"

namespace vantrel {

PlaceholderWorkingViewController::PlaceholderWorkingViewController(QWidget* parent)
    : PlaceholderScreen("PlaceholderWorkingViewController", "the project dashboard", parent) {
    localButton_ = new ActionButtonCell("View in browser", this);
    localButton_->resize(140, 28);
    localButton_->updateDisabled(true);
}

void PlaceholderWorkingViewController::resizeEvent(QResizeEvent*) {
    localButton_->move(width() - localButton_->width() - 16, 16);
}

}  // namespace vantrel
