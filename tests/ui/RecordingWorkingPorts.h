/*
 * Stands in for WorkingViewPorts in UI tests: each query returns a public field the test has
 * filled in, and each action adds a text line to `calls`, sometimes also changing that state, so a
 * test can compare the whole sequence afterwards. Changes to the device table and the activity log
 * are announced by posting a key name on `keys`, the same centre `observeKey` registers with. An
 * observer added through the port therefore fires when the test calls setDevices, addActivity or
 * an announced updateDevices. `centre` is a distinct object returned by notifications(), and
 * `clock` is the timer source the view is handed.
 */
#pragma once
// A recording double of the dashboard's ports: settings, lists and addresses the test sets,
// its own notification centre and manual clock, and every operation written down as a line
// ("uploadClick", "droppedFolder /a", ...).
#include <map>
#include <string>
#include <vector>

#include "core/Shared.h"
#include "ui/WorkingViewPorts.h"

namespace vantrel::test {

class RecordingWorkingPorts : public WorkingViewPorts {
public:
    Config settings;
    std::vector<CompileResult> errors;
    // Newest entry first; activities() hands out the current list as a shared const pointer taken
    // from this holder.
    Shared<std::vector<Activity>> activityLog;
    Shared<DeviceTable> deviceTable;
    std::string url = "http://127.0.0.1:7781/";
    std::string selected;
    std::vector<std::string> addresses;
    std::vector<std::string> ipAddressList;
    bool nodeRunning = false, serverRunning = false;
    std::vector<std::string> recent;
    // Kept apart from `keys`: only `keys` receives the key names posted by this class.
    NotificationCenter centre;
    NotificationCenter keys;
    ManualTimers clock;
    // One line per action in call order, with any arguments after a space, so tests compare whole
    // strings.
    std::vector<std::string> calls;
    std::vector<StatusReport> reports;
    // The favourite request's answer: handed to `favouriteReply` when set.
    std::function<void(std::function<void(std::optional<ordered_json>, std::optional<std::string>)>)> favouriteReply;
    // Ids in request order, recorded whether or not a reply is set.
    std::vector<std::string> favouriteRequests;

    // config() starts out with a type of "vantrel" rather than the ConfigValues default.
    RecordingWorkingPorts() { settings.update([](ConfigValues& v) { v.type = "vantrel"; }); }

    // With `announce` false a test can change the table without waking observers; unlike
    // updateDevices this writes nothing to `calls`.
    void setDevices(DeviceTable table, bool announce = true) {
        deviceTable.set(std::move(table));
        if (announce) keys.post("devices");
    }
    void addActivity(const std::string& message, Activity::Time when) {
        activityLog.update([&](std::vector<Activity>& list) {
            list.insert(list.begin(), Activity(message, when));
            // Trims once the insert reaches 50, so the list holds at most 49: with 49 entries a
            // new one makes 50 and the oldest is popped back to 49.
            if (list.size() >= 50) list.pop_back();
        });
        // Posted only after the list has changed, so an observer that reads activities() in
        // response sees the new entry.
        keys.post("activities");
    }

    Config::Snapshot config() const override { return settings.snapshot(); }
    std::vector<CompileResult> compileErrors() const override { return errors; }
    std::shared_ptr<const std::vector<Activity>> activities() const override { return activityLog.get(); }
    std::shared_ptr<const DeviceTable> devices() const override { return deviceTable.get(); }
    std::string projectUrl() const override { return url; }
    std::string selectedHostname() const override { return selected; }
    bool isNodeRunning() const override { return nodeRunning; }
    bool mainServerRunning() const override { return serverRunning; }
    std::vector<std::string> ipv4Addresses() const override { return addresses; }
    Observation observeKey(const std::string& key, std::function<void()> observer) override {
        // The Notification is dropped; the observer only learns that the key was posted.
        return keys.addObserver(key, [observer = std::move(observer)](const Notification&) { observer(); });
    }
    NotificationCenter& notifications() override { return centre; }
    Timers& timers() override { return clock; }
    // Records "announced" or "quiet", so a test can check which way the view asked for the change.
    void updateDevices(const std::function<void(DeviceTable&)>& change, bool announce) override {
        deviceTable.update(change);
        calls.push_back(std::string("updateDevices ") + (announce ? "announced" : "quiet"));
        if (announce) keys.post("devices");
    }
    // These two setters record no line; tests read `selected` and `ipAddressList` directly.
    void setSelectedHostname(const std::string& h) override { selected = h; }
    void setIpAddresses(const std::vector<std::string>& a) override { ipAddressList = a; }
    // Goes through the settings, so a later config() snapshot carries the new hostname.
    void setServerHostname(const std::string& h) override {
        settings.setServerHostname(h);
        calls.push_back("setServerHostname " + h);
    }
    void folderClick() override { calls.push_back("folderClick"); }
    void macClick() override { calls.push_back("macClick"); }
    void worldClick() override { calls.push_back("worldClick"); }
    void settingsClick() override { calls.push_back("settingsClick"); }
    void newProject() override { calls.push_back("newProject"); }
    void uploadClick() override { calls.push_back("uploadClick"); }
    void updateStatusBar(StatusReport report) override {
        // A report with no status still logs "updateStatusBar " with a trailing space; the whole
        // report is kept in `reports`.
        calls.push_back("updateStatusBar " + report.status.value_or(""));
        reports.push_back(std::move(report));
    }
    void startUpHttpServers() override { calls.push_back("startUpHttpServers"); }
    void droppedFolder(const std::string& path) override { calls.push_back("droppedFolder " + path); }
    void actionTheTool(const std::string& name) override { calls.push_back("actionTheTool " + name); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        // Fields are joined with "|", e.g. "showNotification c|m|t|2".
        calls.push_back("showNotification " + code + "|" + message + "|" + title + "|" + std::to_string(priority));
    }
    void deviceWarning() override { calls.push_back("deviceWarning"); }
    void chooseBoilerplate(const std::string& url_, const std::string& id) override {
        calls.push_back("chooseBoilerplate " + url_ + " " + id);
    }
    // With no `favouriteReply` set, `done` is dropped without being called; a test that sets one
    // decides when and with what the view's callback runs.
    void addRemoveFavourite(const std::string& id,
                            std::function<void(std::optional<ordered_json>, std::optional<std::string>)> done) override {
        favouriteRequests.push_back(id);
        if (favouriteReply) favouriteReply(std::move(done));
    }
    void openUrl(const std::string& u) override { calls.push_back("openUrl " + u); }
    void openInEditor(const std::filesystem::path& file) override { calls.push_back("openInEditor " + file.string()); }
    std::vector<std::string> recentDocuments() const override { return recent; }
    void removeRecentDocument(const std::string& folder) override {
        // Removes every equal entry, and the line is recorded even when the folder was not in the
        // list.
        std::erase(recent, folder);
        calls.push_back("removeRecentDocument " + folder);
    }
};

}  // namespace vantrel::test
