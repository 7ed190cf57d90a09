/*
 * Serves the new-project screen by forwarding to the delegate, the row ports, the defaults and the
 * opener it was built with. Each online request asks the delegate for a new service client, and
 * the delete request narrows the client's HTTP response to its status code. The gallery picture
 * client is created once in the constructor and lives as long as these ports.
 */
#include "app/DelegateNewProjectPorts.h"


#include "app/HelpSite.h"
#include "app/RVAppDelegate.h"
#include "platform/Defaults.h"
#include "platform/Opener.h"
#include "platform/http/Client.h"
#include "service/ServiceSettings.h"
#include "service/VantrelAPI.h"
#include "ui/WorkingViewPorts.h"

namespace vantrel {

DelegateNewProjectPorts::DelegateNewProjectPorts(RVAppDelegate& delegate, WorkingViewPorts& rows, Defaults& defaults,
                                                 Sheets& sheets, Panels& panels, Opener& opener)
    : delegate_(delegate),
      rows_(rows),
      defaults_(defaults),
      sheets_(sheets),
      panels_(panels),
      opener_(opener),
      pictures_(std::make_unique<http::Client>()) {}

DelegateNewProjectPorts::~DelegateNewProjectPorts() = default;

// Notifications and timers come from the working-view ports, so both screens share the same center
// and timers.
NotificationCenter& DelegateNewProjectPorts::notifications() { return rows_.notifications(); }
Timers& DelegateNewProjectPorts::timers() { return rows_.timers(); }

void DelegateNewProjectPorts::loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) {
    delegate_.api()->loadBoilerplatesGithub(args, std::move(handler));
}

void DelegateNewProjectPorts::loadProjects(const ordered_json& args, ReplyHandler handler) {
    delegate_.api()->loadProjects(args, std::move(handler));
}

void DelegateNewProjectPorts::deletePublished(const ordered_json& args, StatusHandler handler) {
    // A null handler is tolerated: the request still goes out and its outcome is dropped.
    delegate_.api()->deletePublished(args, [handler = std::move(handler)](std::optional<std::string> error,
                                                                          std::optional<HttpReply> response) {
        if (!handler) return;
        std::optional<int> status;
        // Only the status code is passed on; with no response the status stays empty and only
        // `error` tells what happened.
        if (response) status = response->status;
        handler(std::move(error), status);
    });
}

void DelegateNewProjectPorts::newProject() { delegate_.newProject(); }
void DelegateNewProjectPorts::droppedFolder(const std::string& path) { delegate_.droppedFolder(path); }
void DelegateNewProjectPorts::tryDownload(const std::string& projectId, const std::string& folder) {
    delegate_.tryDownload(projectId, folder);
}
void DelegateNewProjectPorts::setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation,
                                                const std::string& style, const std::string& script) {
    delegate_.setupSimpleConfig(partnerServer, preLocation, style, script);
}
void DelegateNewProjectPorts::startThingsUp() { delegate_.startThingsUp(); }

// The remembered folder lives under the defaults key "workingDirectory"; the optional is empty
// when that key is not set.
std::optional<std::string> DelegateNewProjectPorts::workingDirectory() { return defaults_.string("workingDirectory"); }
void DelegateNewProjectPorts::removeWorkingDirectory() { defaults_.remove("workingDirectory"); }

void DelegateNewProjectPorts::openUrl(const std::string& url) { opener_.openUrl(url); }

// Read from the current service settings on each call instead of being kept here.
std::string DelegateNewProjectPorts::githubWebUrl() { return ServiceSettings::current().githubWebUrl; }
std::string DelegateNewProjectPorts::githubRawUrl() { return ServiceSettings::current().githubRawUrl; }

std::string DelegateNewProjectPorts::helpUrl() { return helpSiteUrl(); }

}  // namespace vantrel
