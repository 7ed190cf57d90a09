#pragma once
// A stand-in screen for a screen that is not built yet: it draws its class name, the word
// "placeholder" and the values it was given, and counts `wakeUp` calls. No screen of the main
// window needs one now.
#include <string>
#include <utility>
#include <vector>

#include "ui/Screen.h"

namespace vantrel {

class PlaceholderScreen : public ScreenView {
    Q_OBJECT
public:
    PlaceholderScreen(std::string name, std::string missing, QWidget* parent = nullptr);

    const std::string& screenName() const { return name_; }
    QWidget* view() { return this; }
    // Refreshes the screen each time it is shown.
    void wakeUp() override;
    int wakeUps() const { return wakeUps_; }

    void setValue(const std::string& key, const std::string& value);
    std::string value(const std::string& key) const;
    const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }
    // The texts as drawn, one per line (for checks without reading pixels).
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string name_;
    int wakeUps_ = 0;
    std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace vantrel
