#pragma once
// What the project dashboard and its list rows read and call outside the interface: the
// delegate's lists and settings, its operations, the clock, the notification centre, the opener,
// the editor launcher and the recent-documents store. Qt-free; the delegate's side (app/)
// implements it, tests use a recording double. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Activity.h"
#include "core/CompileResult.h"
#include "core/Config.h"
#include "core/Device.h"
#include "core/Json.h"
#include "core/StatusReport.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"

namespace vantrel {

class WorkingViewPorts {
public:
    virtual ~WorkingViewPorts() = default;

    // Reads.
    virtual Config::Snapshot config() const = 0;
    virtual std::vector<CompileResult> compileErrors() const = 0;
    virtual std::shared_ptr<const std::vector<Activity>> activities() const = 0;
    virtual std::shared_ptr<const DeviceTable> devices() const = 0;
    virtual std::string projectUrl() const = 0;
    virtual std::string selectedHostname() const = 0;
    virtual bool isNodeRunning() const = 0;
    virtual bool mainServerRunning() const = 0;
    // The machine's IPv4 addresses in interface order, as dotted text.
    virtual std::vector<std::string> ipv4Addresses() const = 0;

    // The delegate's change notices ("devices", "activities") and the shared notification centre.
    virtual Observation observeKey(const std::string& key, std::function<void()> observer) = 0;
    virtual NotificationCenter& notifications() = 0;
    virtual Timers& timers() = 0;

    // State the dashboard sets.
    virtual void updateDevices(const std::function<void(DeviceTable&)>& change, bool announce) = 0;
    virtual void setSelectedHostname(const std::string& hostname) = 0;
    virtual void setIpAddresses(const std::vector<std::string>& addresses) = 0;
    virtual void setServerHostname(const std::string& hostname) = 0;  // Config::setServerHostname

    // The delegate's operations.
    virtual void folderClick() = 0;
    virtual void macClick() = 0;
    virtual void worldClick() = 0;
    virtual void settingsClick() = 0;
    virtual void newProject() = 0;
    virtual void uploadClick() = 0;
    virtual void updateStatusBar(StatusReport report) = 0;
    virtual void startUpHttpServers() = 0;
    virtual void droppedFolder(const std::string& path) = 0;
    virtual void actionTheTool(const std::string& name) = 0;
    virtual void showNotification(const std::string& code, const std::string& message, const std::string& title,
                                  int priority) = 0;
    virtual void deviceWarning() = 0;
    virtual void chooseBoilerplate(const std::string& url, const std::string& boilerplateId) = 0;

    // The favourite toggle of the online service: `done` runs once on the main thread with the
    // reply (none when not JSON) and the transport error (none when answered).
    virtual void addRemoveFavourite(const std::string& boilerplateId,
                                    std::function<void(std::optional<ordered_json>, std::optional<std::string>)> done) = 0;

    // The default browser, and the editor for files.
    virtual void openUrl(const std::string& url) = 0;
    virtual void openInEditor(const std::filesystem::path& file) = 0;

    // The recent-documents store, newest first; `removeRecentDocument` keeps the others' order
    // and refreshes "Open Recent".
    virtual std::vector<std::string> recentDocuments() const = 0;
    virtual void removeRecentDocument(const std::string& folder) = 0;
};

}  // namespace vantrel
