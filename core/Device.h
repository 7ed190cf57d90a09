#pragma once
// One connected preview page, kept in the delegate's device table under its session id.
// Every field is owned; `image` names the icon resource of the device kind.
#include <chrono>
#include <map>
#include <string>

namespace vantrel {

class Device {
public:
    using Time = std::chrono::system_clock::time_point;

    const std::string& sessionId() const { return sessionId_; }
    void setSessionId(std::string v) { sessionId_ = std::move(v); }
    const std::string& ua() const { return ua_; }
    void setUa(std::string v) { ua_ = std::move(v); }
    const std::string& customName() const { return customName_; }
    void setCustomName(std::string v) { customName_ = std::move(v); }
    const std::string& screen() const { return screen_; }
    void setScreen(std::string v) { screen_ = std::move(v); }
    const std::string& window() const { return window_; }
    void setWindow(std::string v) { window_ = std::move(v); }
    const std::string& deviceType() const { return deviceType_; }
    void setDeviceType(std::string v) { deviceType_ = std::move(v); }
    const std::string& os() const { return os_; }
    void setOs(std::string v) { os_ = std::move(v); }
    const std::string& deviceName() const { return deviceName_; }
    void setDeviceName(std::string v) { deviceName_ = std::move(v); }
    const std::string& url() const { return url_; }
    void setUrl(std::string v) { url_ = std::move(v); }
    Time added() const { return added_; }
    void setAdded(Time v) { added_ = v; }
    const std::string& image() const { return image_; }
    void setImage(std::string v) { image_ = std::move(v); }

private:
    std::string sessionId_, ua_, customName_, screen_, window_, deviceType_, os_, deviceName_, url_;
    Time added_{};
    std::string image_;
};

// Connected preview pages by session id.
using DeviceTable = std::map<std::string, Device>;

}  // namespace vantrel
