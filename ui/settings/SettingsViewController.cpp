/*
 * Builds the settings frame with a white background and four tab buttons, each click forwarded to
 * its own handler. On every resize it lays the buttons out as one centred row.
 */
#include "ui/settings/SettingsViewController.h"

#include "ui/BoilerplateButtonCell.h"
#include "ui/support/Localized.h"

namespace vantrel {

SettingsViewController::SettingsViewController(QWidget* parent) : ScreenView(parent) {
    setObjectName("SettingsViewController");
    setAutoFillBackground(true);
    // Auto-fill together with a white Window colour paints the whole background white.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    general_ = new BoilerplateButtonCell(localized("General"), this);
    templates_ = new BoilerplateButtonCell(localized("Templates"), this);
    preprocessors_ = new BoilerplateButtonCell(localized("Preprocessors"), this);
    optimise_ = new BoilerplateButtonCell(localized("Optimise"), this);
    connect(general_, &QAbstractButton::clicked, this, [this] { generalClick(); });
    connect(templates_, &QAbstractButton::clicked, this, [this] { templatesClick(); });
    connect(preprocessors_, &QAbstractButton::clicked, this, [this] { preprocessorsClick(); });
    connect(optimise_, &QAbstractButton::clicked, this, [this] { optimiseClick(); });
}

void SettingsViewController::resizeEvent(QResizeEvent* event) {
    ScreenView::resizeEvent(event);
    const int w = 130, gap = 10;
    // The row is 4 × 130 + 3 × 10 = 550 wide. A 750-wide view starts it at 100, and a view
    // narrower than 550 pins it to 0.
    const int x0 = std::max(0, (width() - (4 * w + 3 * gap)) / 2);
    int x = x0;
    for (BoilerplateButtonCell* b : {general_, templates_, preprocessors_, optimise_}) {
        b->setGeometry(x, 30, w, 36);
        x += w + gap;
    }
}

}  // namespace vantrel
