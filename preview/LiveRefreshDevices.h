#pragma once
// The devices table: the pages that described themselves over their live-refresh socket, by
// session id. A read hands out the current table, which stays valid for the reader; a change
// swaps the whole table. A change is announced once, only when something that is shown changed
// (a device came or went, or its window changed); the added time alone is not.
//
// Threads: reads and changes from any thread; `receive` on the main queue.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Device.h"
#include "core/Json.h"
#include "core/Shared.h"

namespace vantrel {

// Told after an announced change of the devices table (any thread).
class DevicesObserver {
public:
    virtual ~DevicesObserver() = default;
    virtual void devicesChanged() = 0;
};

class LiveDevices {
public:
    using Clock = std::chrono::system_clock;

    // `observer` must outlive this object.
    explicit LiveDevices(DevicesObserver& observer) : observer_(observer) {}

    std::shared_ptr<const DeviceTable> table() const { return table_.get(); }
    // Replaces the table (read, change, swap as one step) and, with `announce`, tells the observer.
    void update(const std::function<void(DeviceTable&)>& change, bool announce = true);
    // Drops the devices `drop` picks; the observer is told only when one went.
    void remove(const std::function<bool(const Device&)>& drop);
    // Empties the table without an announcement.
    void clear() { table_.set({}); }
    // Applies one page's device message (main queue).
    void receive(const Device& device);

    // The device described by a device message; nothing without a text "id". Non-text values
    // count as absent.
    static std::optional<Device> deviceFromMessage(const ordered_json& message, Clock::time_point now);
    // Applies one device message to the table; true when the table changed in a way that is
    // announced (the added time alone is not).
    static bool applyDevice(DeviceTable& table, const Device& device);
    // The icon resource of a device kind (a fixed map; unknown kinds share one icon).
    static std::string imageForDeviceType(const std::string& deviceType);

private:
    DevicesObserver& observer_;
    Shared<DeviceTable> table_;
};

}  // namespace vantrel
