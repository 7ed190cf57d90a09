/*
 * Connects a placeholder screen to the ports it is given. Each hub notice and each observed key
 * writes one named value. A repeating timer prunes old devices. The browser button starts
 * disabled. Every port is optional: an empty function or a null `timers` skips only that part of
 * the wiring. The subscription handles live in `subscriptions_` for the life of the object, and
 * the destructor cancels the prune timer, whose callback captures `this`.
 */
#include "ui/placeholders/PlaceholderWorkingViewController.h"

namespace vantrel {

PlaceholderWorkingViewController::PlaceholderWorkingViewController(WorkingScreenPorts ports, QWidget* parent)
    : PlaceholderScreen("PlaceholderWorkingViewController", "the project dashboard", parent), ports_(std::move(ports)) {
    localButton_ = new ActionButtonCell("View in browser", this);
    localButton_->resize(140, 28);
    localButton_->updateDisabled(true);

    if (ports_.subscribe) {
        // The name is copied into a `std::string` capture so the callback can compare and join it.
        // "statusbar" is split into the two values "status" and "percentage". The other notices
        // read the field named like the notice. A missing field is stored as "".
        for (const char* name : {"errors", "todos", "statusbar", "projectname"}) {
            subscriptions_.push_back(ports_.subscribe(name, [this, key = std::string(name)](const ordered_json& info) {
                if (key == "statusbar") {
                    setValue("status", json::stringAt(info, "status").value_or(""));
                    setValue("percentage", json::stringAt(info, "percentage").value_or(""));
                } else {
                    setValue(key, json::stringAt(info, key).value_or(""));
                }
            }));
        }
        for (const char* name : {"actualerrors", "actualtodos"}) {
            subscriptions_.push_back(ports_.subscribe(name, [this, key = std::string(name)](const ordered_json& info) {
                auto it = info.find(key);
                // Stores the length of the array found under the notice's own name, or 0 when that
                // field is absent or not an array. For example, "actualerrors" holding 3 entries
                // sets "actualerrors listed" to "3".
                setValue(key + " listed", std::to_string(it != info.end() && it->is_array() ? it->size() : 0));
            }));
        }
    }
    if (ports_.observeKey) {
        subscriptions_.push_back(ports_.observeKey("devices", [this] { showDevices(); }));
        // Without an `activityCount` port this shows 0.
        subscriptions_.push_back(ports_.observeKey("activities", [this] {
            setValue("activities", std::to_string(ports_.activityCount ? ports_.activityCount() : 0));
        }));
    }
    // The header says this repeats every 5 seconds, so `pruneDevices` runs every `kPruneEvery`.
    if (ports_.timers) pruneTimer_ = ports_.timers->schedule(kPruneEvery, true, [this] { pruneDevices(); });
}

PlaceholderWorkingViewController::~PlaceholderWorkingViewController() { pruneTimer_.cancel(); }

void PlaceholderWorkingViewController::toolsClick() {
    ++toolsClicks_;
    setValue("tools", "shown " + std::to_string(toolsClicks_));
}

void PlaceholderWorkingViewController::pruneDevices() {
    if (!ports_.removeDevices || !ports_.timers) return;
    // The cutoff is now − 10 s. A device added at now − 12 s is dropped, while one added at now −
    // 8 s is kept. Devices with an empty ua are never dropped.
    const auto cutoff = ports_.timers->now() - kDeviceLifetime;
    ports_.removeDevices([cutoff](const Device& d) { return !d.ua().empty() && d.added() < cutoff; });
}

void PlaceholderWorkingViewController::showDevices() {
    // A missing `devices` port and a null table both show as 0.
    auto table = ports_.devices ? ports_.devices() : nullptr;
    setValue("devices", std::to_string(table ? table->size() : 0));
}

void PlaceholderWorkingViewController::resizeEvent(QResizeEvent*) {
    // Keeps the button 16 px from the top-right corner: x is the width − 140 − 16 for the 140-wide
    // button.
    localButton_->move(width() - localButton_->width() - 16, 16);
}

}  // namespace vantrel
