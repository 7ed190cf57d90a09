/*
 * Checks that the placeholder working screen keeps its values in step with hub notices and drops
 * devices that have gone quiet. Every port is a lambda over local maps, so the test can fire
 * notices and key changes by hand. A ManualTimers clock drives the device pruning one tick at a
 * time. Devices live in a Shared<DeviceTable> that both the test and the screen read through
 * ports.devices.
 */
#include <gtest/gtest.h>

#include "core/Shared.h"
#include "ui/placeholders/PlaceholderWorkingViewController.h"

using namespace vantrel;
using namespace std::chrono_literals;

// The screen subscribes and observes in its constructor, so all handlers are recorded by the time
// construction returns.
TEST(PlaceholderWorkingViewController, FollowsNoticesAndPrunesStaleDevices) {
    ManualTimers timers;
    Shared<DeviceTable> devices;
    std::map<std::string, std::function<void(const ordered_json&)>> subscribed;
    std::map<std::string, std::function<void()>> observed;
    WorkingScreenPorts ports;
    // Each subscription is kept under its notice name so the test can call it later. The returned
    // shared_ptr only stands in as a token.
    ports.subscribe = [&](const std::string& name, std::function<void(const ordered_json&)> fn) {
        subscribed[name] = std::move(fn);
        return std::make_shared<int>(0);
    };
    ports.observeKey = [&](const std::string& key, std::function<void()> fn) {
        observed[key] = std::move(fn);
        return std::make_shared<int>(0);
    };
    ports.devices = [&] { return devices.get(); };
    // Erases every matching device and then fires the "devices" key observer, so the screen learns
    // about the removal the same way it learns about any other change.
    ports.removeDevices = [&](const std::function<bool(const Device&)>& drop) {
        devices.update([&](DeviceTable& t) { std::erase_if(t, [&](const auto& kv) { return drop(kv.second); }); });
        observed["devices"]();
    };
    ports.timers = &timers;
    PlaceholderWorkingViewController screen(ports);

    std::vector<std::string> names;
    for (const auto& [n, _] : subscribed) names.push_back(n);
    // std::map iterates in key order, so this list is alphabetical whatever order the screen
    // subscribed in.
    EXPECT_EQ(names, (std::vector<std::string>{"actualerrors", "actualtodos", "errors", "projectname", "statusbar",
                                               "todos"}));
    EXPECT_EQ(observed.size(), 2u);
    subscribed["projectname"]({{"projectname", "Shop"}});
    subscribed["statusbar"]({{"status", "500"}, {"percentage", "0"}});
    EXPECT_EQ(screen.value("projectname"), "Shop");
    EXPECT_EQ(screen.value("status"), "500");

    // Builds a device whose added time lies `ago` before the manual clock's current time.
    auto device = [&](std::string id, std::string ua, std::chrono::seconds ago) {
        Device d;
        d.setSessionId(id);
        d.setUa(std::move(ua));
        d.setAdded(timers.now() - ago);
        return d;
    };
    devices.set({{"fresh", device("fresh", "Firefox", 0s)},
                 {"stale", device("stale", "Chrome", 12s)},
                 {"silent", device("silent", "", 60s)}});
    // At 4 s no tick has run yet, because the first one comes at 5 s.
    timers.advance(4s);
    EXPECT_EQ(devices.get()->size(), 3u) << "nothing before the first 5 s tick";
    timers.advance(1s);  // stale was heard 17 s ago, fresh 5 s ago
    EXPECT_EQ(devices.get()->count("stale"), 0u);
    // "silent" is 65 s old by now but has an empty ua, and only devices with a ua are pruned.
    EXPECT_EQ(devices.get()->count("silent"), 1u) << "a device without ua stays";
    EXPECT_EQ(devices.get()->count("fresh"), 1u);
    // At 10 s "fresh" is exactly 10 s old and is kept, so only devices older than 10 s are
    // removed.
    timers.advance(5s);  // fresh: exactly 10 s, not more
    EXPECT_EQ(devices.get()->count("fresh"), 1u);
    // At 15 s "fresh" is 15 s old and goes. Only "silent" is left, which is why the count below
    // reads "1".
    timers.advance(5s);
    EXPECT_EQ(devices.get()->count("fresh"), 0u);
    EXPECT_EQ(screen.value("devices"), "1");
}
