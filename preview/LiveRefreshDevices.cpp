/*
 * Keeps the live-refresh devices table. Messages become Device values in deviceFromMessage, and
 * applyDevice applies each one inside a single table swap made by update. The observer hears at
 * most one announcement per change. receive caps the table at kDevicesInAll by refusing only new
 * devices, and refusing_ keeps the full-table log line to once per run of refusals.
 */
#include "preview/LiveRefreshDevices.h"

#include <algorithm>

#include "core/Log.h"

namespace vantrel {

void LiveDevices::update(const std::function<void(DeviceTable&)>& change, bool announce) {
    table_.update(change);
    if (announce) observer_.devicesChanged();
}

void LiveDevices::remove(const std::function<bool(const Device&)>& drop) {
    std::size_t removed = 0;
    // The swap itself does not announce; the observer is told afterwards, and only if a device
    // matched.
    update([&](DeviceTable& table) { removed = std::erase_if(table, [&](const auto& kv) { return drop(kv.second); }); },
           false);
    if (removed > 0) observer_.devicesChanged();
}

void LiveDevices::receive(const Device& device) { receive(std::vector<Device>{device}); }

void LiveDevices::receive(const std::vector<Device>& batch) {
    // Decide on the current table first: a batch that only removes devices that are not there,
    // or only brings new devices to a full table, costs no copy.
    const auto current = table();
    // A message touches the table when its id is present (an update or a removal) or it brings a
    // user agent while there is room. With 100 devices, a new device's message touches nothing.
    const bool touches = std::any_of(batch.begin(), batch.end(), [&](const Device& d) {
        return current->count(d.sessionId()) > 0 || (!d.ua().empty() && current->size() < kDevicesInAll);
    });
    size_t refused = 0;
    bool announce = false;
    size_t size = current->size();
    if (touches) {
        update(
            [&](DeviceTable& table) {
                for (const auto& d : batch) {
                    // The live size is checked per message, so a batch can fill the table midway:
                    // at 99 devices, a batch of two new devices adds the first and refuses the
                    // second.
                    if (!d.ua().empty() && table.size() >= kDevicesInAll && table.count(d.sessionId()) == 0) {
                        ++refused;
                        continue;
                    }
                    // applyDevice comes first so it runs for every message, even after announce is
                    // already true.
                    announce = applyDevice(table, d) || announce;
                }
                size = table.size();
            },
            false);
    } else {
        // No message touched the table, so every message with a user agent is a new device meeting
        // a full table. Removals of absent ids are not counted.
        refused = static_cast<size_t>(
            std::count_if(batch.begin(), batch.end(), [&](const Device& d) { return !d.ua().empty(); }));
    }
    if (refused > 0 && !refusing_) {
        refusing_ = true;
        logLine("live refresh: the devices table is full (" + std::to_string(kDevicesInAll) +
                " devices); new devices are ignored until one goes");
    } else if (size < kDevicesInAll) {
        // Room again, from removals or a smaller table, re-arms the log line for the next refusal.
        refusing_ = false;
    }
    if (announce) observer_.devicesChanged();
}

std::optional<Device> LiveDevices::deviceFromMessage(const ordered_json& message, Clock::time_point now) {
    auto textAt = [&](const char* key) { return json::stringAt(message, key); };
    auto id = textAt("id");
    // A missing, non-text or empty id yields no device.
    if (!id || id->empty()) return std::nullopt;
    Device d;
    d.setSessionId(*id);
    d.setUa(textAt("userAgent").value_or(""));
    d.setCustomName(textAt("customName").value_or("Unknown"));
    d.setScreen(textAt("screen").value_or("Unknown"));
    d.setWindow(textAt("window").value_or("Unknown"));
    auto given = textAt("deviceType");
    // An absent type stays "Unknown", but a given "Unknown" becomes "console", which later picks
    // "device-console" rather than "device-unknown".
    std::string type = !given ? "Unknown" : *given == "Unknown" ? "console" : *given;
    d.setDeviceType(type);
    d.setOs(textAt("os").value_or("Unknown"));
    d.setDeviceName(textAt("deviceName").value_or("Unknown"));
    d.setUrl(textAt("url").value_or("Unknown"));
    d.setAdded(now);
    d.setImage(imageForDeviceType(type));
    return d;
}

bool LiveDevices::applyDevice(DeviceTable& table, const Device& device) {
    auto found = table.find(device.sessionId());
    // An empty user agent marks a removal; removing an absent id changes nothing.
    if (device.ua().empty()) {
        if (found == table.end()) return false;
        table.erase(found);
        return true;
    }
    if (found == table.end()) {
        table.emplace(device.sessionId(), device);
        return true;
    }
    // For a known device only the added time and window are refreshed; its other fields keep their
    // first values.
    found->second.setAdded(device.added());
    if (found->second.window() == device.window()) return false;
    found->second.setWindow(device.window());
    return true;
}

std::string LiveDevices::imageForDeviceType(const std::string& deviceType) {
    if (deviceType == "Desktop") return "device-desktop";
    if (deviceType == "Phone") return "device-phone";
    if (deviceType == "Tablet") return "device-tablet";
    if (deviceType == "console") return "device-console";
    return "device-unknown";
}

}  // namespace vantrel
