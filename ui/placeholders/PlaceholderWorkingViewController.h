#pragma once
// Stand-in for the project dashboard. Like the dashboard it subscribes to the hub notices
// ("errors", "todos", "actualerrors", "actualtodos", "statusbar") and "projectname", follows the
// delegate's "devices" and "activities", and every 5 seconds drops devices whose ua is not empty
// and that were last heard from more than 10 seconds ago. It shows what it received as values
// and keeps the view-in-browser button that the server start enables.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/Json.h"
#include "platform/Timer.h"
#include "ui/ActionButtonCell.h"
#include "ui/placeholders/PlaceholderScreen.h"

namespace vantrel {

struct WorkingScreenPorts {
    using Handle = std::shared_ptr<void>;  // keeps a subscription while held
    std::function<Handle(const std::string& name, std::function<void(const ordered_json&)>)> subscribe;
    std::function<Handle(const std::string& key, std::function<void()>)> observeKey;
    std::function<std::shared_ptr<const DeviceTable>()> devices;
    std::function<void(const std::function<bool(const Device&)>& drop)> removeDevices;
    std::function<size_t()> activityCount;
    Timers* timers = nullptr;
};

class PlaceholderWorkingViewController : public PlaceholderScreen {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPruneEvery{5};
    static constexpr std::chrono::seconds kDeviceLifetime{10};

    explicit PlaceholderWorkingViewController(WorkingScreenPorts ports = {}, QWidget* parent = nullptr);
    ~PlaceholderWorkingViewController() override;

    ActionButtonCell* localButton() const { return localButton_; }
    void pruneDevices();
    // The tools pane asked for (the dashboard's `toolsClick:`): counted and shown as "tools".
    void toolsClick();
    int toolsClicks() const { return toolsClicks_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void showDevices();
    WorkingScreenPorts ports_;
    std::vector<WorkingScreenPorts::Handle> subscriptions_;
    TimerHandle pruneTimer_;
    ActionButtonCell* localButton_;
    int toolsClicks_ = 0;
};

}  // namespace vantrel
