#pragma once
// The settings shell: a frame with the four tab buttons "General", "Templates", "Preprocessors"
// and "Optimise", whose actions do nothing yet. Made once and kept for the run.
#include "ui/Screen.h"

namespace vantrel {

class BoilerplateButtonCell;

class SettingsViewController : public ScreenView {
    Q_OBJECT
public:
    explicit SettingsViewController(QWidget* parent = nullptr);

    void wakeUp() override {}
    void generalClick() {}
    void templatesClick() {}
    void preprocessorsClick() {}
    void optimiseClick() {}

    BoilerplateButtonCell* generalButton() const { return general_; }
    BoilerplateButtonCell* templatesButton() const { return templates_; }
    BoilerplateButtonCell* preprocessorsButton() const { return preprocessors_; }
    BoilerplateButtonCell* optimiseButton() const { return optimise_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BoilerplateButtonCell* general_;
    BoilerplateButtonCell* templates_;
    BoilerplateButtonCell* preprocessors_;
    BoilerplateButtonCell* optimise_;
};

}  // namespace vantrel
