/*
 * Declares the adapter object that can serve as the dashboard's WorkingViewPorts, overriding every
 * read, key observation and user action that interface asks for. It keeps no state besides a
 * reference to the RVAppDelegate. The delegate must therefore outlive the adapter.
 */
#pragma once
// The dashboard's ports on the delegate's side: reads and operations forward to the delegate
// and the shell's services it was built with (opener, editor, recent list, clock, notices).
#include "ui/WorkingViewPorts.h"

namespace vantrel {

// Only declared, because the class holds a reference and never needs the delegate's definition
// here.
class RVAppDelegate;

class DelegateWorkingViewPorts final : public WorkingViewPorts {
public:
    // Explicit, so a delegate never turns into ports through an implicit conversion; the delegate
    // passed in must outlive this object.
    explicit DelegateWorkingViewPorts(RVAppDelegate& delegate) : d_(delegate) {}

    Config::Snapshot config() const override;
    std::vector<CompileResult> compileErrors() const override;
    std::shared_ptr<const std::vector<Activity>> activities() const override;
    std::shared_ptr<const DeviceTable> devices() const override;
    std::string projectUrl() const override;
    std::string selectedHostname() const override;
    bool isNodeRunning() const override;
    bool mainServerRunning() const override;
    std::vector<std::string> ipv4Addresses() const override;
    Observation observeKey(const std::string& key, std::function<void()> observer) override;
    NotificationCenter& notifications() override;
    Timers& timers() override;
    void updateDevices(const std::function<void(DeviceTable&)>& change, bool announce) override;
    void setSelectedHostname(const std::string& hostname) override;
    void setIpAddresses(const std::vector<std::string>& addresses) override;
    void setServerHostname(const std::string& hostname) override;
    void folderClick() override;
    void macClick() override;
    void worldClick() override;
    void settingsClick() override;
    void newProject() override;
    void uploadClick() override;
    void updateStatusBar(StatusReport report) override;
    void startUpHttpServers() override;
    void droppedFolder(const std::string& path) override;
    void actionTheTool(const std::string& name) override;
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override;
    void deviceWarning() override;
    void chooseBoilerplate(const std::string& url, const std::string& boilerplateId) override;
    void addRemoveFavourite(const std::string& boilerplateId,
                            std::function<void(std::optional<ordered_json>, std::optional<std::string>)> done) override;
    void openUrl(const std::string& url) override;
    void openInEditor(const std::filesystem::path& file) override;
    std::vector<std::string> recentDocuments() const override;
    void removeRecentDocument(const std::string& folder) override;

private:
    // A reference member, so the ports cannot be reseated to another delegate, and copy assignment
    // is implicitly deleted.
    RVAppDelegate& d_;
};

}  // namespace vantrel
