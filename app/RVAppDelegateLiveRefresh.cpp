// The delegate's live-refresh operations: thin forwards to the live-refresh hub, and the hub's
// view of the delegate.
#include "app/RVAppDelegate.h"
#include "pipeline/RefreshSender.h"
#include "app/Watching.h"
#include "preview/LiveRefreshHub.h"

namespace vantrel {

// The live-refresh hub's view of the delegate (any thread).
class RVAppDelegate::LiveHost final : public LiveRefreshHost {
public:
    explicit LiveHost(RVAppDelegate& d) : d_(d) {}
    Config::Snapshot config() const override { return d_.config().snapshot(); }
    std::string socket() const override { return d_.socket(); }
    void postToMain(std::function<void()> task) override { d_.post(std::move(task)); }
    void relay(const std::string& text) override {
        if (d_.watching_) d_.watching_->refreshSender().sendMessage(text);
    }
    // Devices are stamped by the clock the dashboard's expiry check reads.
    Clock::time_point now() const override { return d_.shell_.timers ? d_.shell_.timers->now() : Clock::now(); }
    void devicesChanged() override {
        d_.post([&d = d_] { d.keyNotices_.post("devices"); });
    }

private:
    RVAppDelegate& d_;
};

void RVAppDelegate::makeLiveRefresh() {
    liveHost_ = std::make_shared<LiveHost>(*this);
    live_ = LiveRefreshHub::make(*liveHost_);
}

std::string RVAppDelegate::liveSocket() const { return live_->liveSocket(); }
std::string RVAppDelegate::guid() const { return live_->guid(); }
void RVAppDelegate::setGuid(std::string guid) { live_->setGuid(std::move(guid)); }
std::string RVAppDelegate::pollUrl() const { return live_->pollUrl(); }
void RVAppDelegate::setPollUrl(std::string url) { live_->setPollUrl(std::move(url)); }
std::shared_ptr<const DeviceTable> RVAppDelegate::devices() const { return live_->devices().table(); }

void RVAppDelegate::updateDevices(const std::function<void(DeviceTable&)>& change, bool announce) {
    live_->devices().update(change, announce);
}

void RVAppDelegate::removeDevices(const std::function<bool(const Device&)>& drop) { live_->devices().remove(drop); }

}  // namespace vantrel
