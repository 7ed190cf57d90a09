#pragma once
// The devices table: the pages that described themselves over their live-refresh socket, by
// session id. A read hands out the current table, which stays valid for the reader; a change
// swaps the whole table. A change is announced once, only when something that is shown changed
// (a device came or went, or its window changed); the added time alone is not.
//
// The table holds at most `kDevicesInAll` devices: any page on the network can describe itself,
// and a page that describes thousands must not grow the table, the devices pane or the work of
// each later message. A new device past the bound is ignored (logged once per run of refusals).
//
// Threads: reads and changes from any thread; `receive` on the main queue.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    static constexpr size_t kDevicesInAll = 100;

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
    // Applies a batch of device messages in order (main queue): the table is copied once for the
    // whole batch, and only when a message touches it; one announcement at most.
    void receive(const std::vector<Device>& batch);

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
    bool refusing_ = false;  // main queue: a new device was refused since the table last had room
};

}  // namespace vantrel
