/*
 * Implements the working view's ports as a thin forward to `d_`, reading its state and passing the
 * view's clicks and changes back. Config, activities and devices come back as snapshots or shared
 * pointers, fetched again on every call. Some calls bypass `d_`'s methods and reach its service
 * bundles directly: the notification center, timers, opener, editor and recent list. Editing the
 * recent list also refreshes the shell's list of recent projects.
 */
#include "app/DelegateWorkingViewPorts.h"

#include "app/Makers.h"
#include "app/RVAppDelegate.h"
#include "app/Shell.h"
#include "platform/Opener.h"
#include "platform/RecentDocuments.h"

namespace vantrel {

// Takes a new snapshot on every call rather than keeping one here.
Config::Snapshot DelegateWorkingViewPorts::config() const { return d_.config().snapshot(); }
std::vector<CompileResult> DelegateWorkingViewPorts::compileErrors() const { return d_.compileErrors(); }
std::shared_ptr<const std::vector<Activity>> DelegateWorkingViewPorts::activities() const { return d_.activities(); }
std::shared_ptr<const DeviceTable> DelegateWorkingViewPorts::devices() const { return d_.devices(); }
std::string DelegateWorkingViewPorts::projectUrl() const { return d_.projectUrl(); }
std::string DelegateWorkingViewPorts::selectedHostname() const { return d_.selectedHostname(); }
bool DelegateWorkingViewPorts::isNodeRunning() const { return d_.isNodeRunning(); }
bool DelegateWorkingViewPorts::mainServerRunning() const { return d_.mainServerRunning(); }
// A static call: the address list does not depend on `d_`.
std::vector<std::string> DelegateWorkingViewPorts::ipv4Addresses() const { return RVAppDelegate::ipv4Addresses(); }

Observation DelegateWorkingViewPorts::observeKey(const std::string& key, std::function<void()> observer) {
    return d_.observeKey(key, std::move(observer));
}
// Dereferenced without a check, so the notification center and the timers must be filled in these
// bundles.
NotificationCenter& DelegateWorkingViewPorts::notifications() { return *d_.services_.notifications; }
Timers& DelegateWorkingViewPorts::timers() { return *d_.shell_.timers; }

void DelegateWorkingViewPorts::updateDevices(const std::function<void(DeviceTable&)>& change, bool announce) {
    d_.updateDevices(change, announce);
}
void DelegateWorkingViewPorts::setSelectedHostname(const std::string& hostname) { d_.setSelectedHostname(hostname); }
void DelegateWorkingViewPorts::setIpAddresses(const std::vector<std::string>& addresses) { d_.setIpAddresses(addresses); }
// Goes to the config directly rather than through a method of `d_`.
void DelegateWorkingViewPorts::setServerHostname(const std::string& hostname) { d_.config().setServerHostname(hostname); }

void DelegateWorkingViewPorts::folderClick() { d_.folderClick(); }
void DelegateWorkingViewPorts::macClick() { d_.macClick(); }
void DelegateWorkingViewPorts::worldClick() { d_.worldClick(); }
void DelegateWorkingViewPorts::settingsClick() { d_.settingsClick(); }
void DelegateWorkingViewPorts::newProject() { d_.newProject(); }
void DelegateWorkingViewPorts::uploadClick() { d_.uploadClick(); }
void DelegateWorkingViewPorts::updateStatusBar(StatusReport report) { d_.updateStatusBar(std::move(report)); }
void DelegateWorkingViewPorts::startUpHttpServers() { d_.startUpHttpServers(); }
void DelegateWorkingViewPorts::droppedFolder(const std::string& path) { d_.droppedFolder(path); }
void DelegateWorkingViewPorts::actionTheTool(const std::string& name) { d_.actionTheTool(name); }
void DelegateWorkingViewPorts::showNotification(const std::string& code, const std::string& message,
                                                const std::string& title, int priority) {
    d_.showNotification(code, message, title, priority);
}
void DelegateWorkingViewPorts::deviceWarning() { d_.deviceWarning(); }
void DelegateWorkingViewPorts::chooseBoilerplate(const std::string& url, const std::string& boilerplateId) {
    d_.chooseBoilerplate(url, boilerplateId);
}
void DelegateWorkingViewPorts::addRemoveFavourite(
    const std::string& boilerplateId,
    std::function<void(std::optional<ordered_json>, std::optional<std::string>)> done) {
    d_.addRemoveFavourite(boilerplateId, std::move(done));
}

// The opener and editor are dereferenced unchecked; `ShellServices` allows only `token` and
// `recent` to be null.
void DelegateWorkingViewPorts::openUrl(const std::string& url) { d_.shell_.opener->openUrl(url); }
void DelegateWorkingViewPorts::openInEditor(const std::filesystem::path& file) { d_.shell_.editor->openInEditor(file); }

std::vector<std::string> DelegateWorkingViewPorts::recentDocuments() const {
    // With no recent-document store this returns an empty list rather than failing.
    return d_.shell_.recent ? d_.shell_.recent->list() : std::vector<std::string>{};
}

void DelegateWorkingViewPorts::removeRecentDocument(const std::string& folder) {
    if (!d_.shell_.recent) return;
    d_.shell_.recent->remove(folder);
    // The shell is handed the list as it stands after the removal, so its recent projects stay in
    // step; with no store, both steps are skipped.
    d_.shell_.shell->setRecentProjects(d_.shell_.recent->list());
}

}  // namespace vantrel
