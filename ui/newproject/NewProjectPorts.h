#pragma once
// What the new-project screen (gallery, recent list, published list) and the simple-mode setup
// dialog reach outside themselves: the online service's listing requests, the delegate's
// operations, the remembered folder, the sheets, the folder panels, the browser and the address
// settings. The program's ports forward to the delegate and its services (app/); tests use a
// recording double. Every operation is called on the main thread and every handler runs once,
// on the main thread.
#include <functional>
#include <optional>
#include <string>

#include "core/Json.h"

namespace vantrel {

class NotificationCenter;
class Panels;
class Sheets;
class Timers;
class WorkingViewPorts;
namespace http {
class Client;
}

class NewProjectPorts {
public:
    // (reply, error): the reply parsed from the body (nothing when not JSON); the transport error.
    using ReplyHandler = std::function<void(std::optional<ordered_json>, std::optional<std::string>)>;
    // (error, status): the body is not read.
    using StatusHandler = std::function<void(std::optional<std::string>, std::optional<int>)>;

    virtual ~NewProjectPorts() = default;

    // What the list rows reach (the row view's dispatch, the recent-documents store).
    virtual WorkingViewPorts& rowPorts() = 0;
    virtual NotificationCenter& notifications() = 0;
    virtual Timers& timers() = 0;

    // The listing requests, each on a new client object. "page" is decimal text.
    virtual void loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) = 0;  // "type", "page"
    virtual void loadProjects(const ordered_json& args, ReplyHandler handler) = 0;             // "page"
    virtual void deletePublished(const ordered_json& args, StatusHandler handler) = 0;         // "projectId"
    // The client that fetches the gallery's pictures (no account headers); null: none fetched.
    virtual http::Client* pictureClient() = 0;

    // The delegate's operations.
    virtual void newProject() = 0;
    virtual void droppedFolder(const std::string& path) = 0;
    virtual void tryDownload(const std::string& projectId, const std::string& folder) = 0;
    virtual void setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation,
                                   const std::string& style, const std::string& script) = 0;
    virtual void startThingsUp() = 0;

    // The user default "workingDirectory": the remembered project folder.
    virtual std::optional<std::string> workingDirectory() = 0;
    virtual void removeWorkingDirectory() = 0;

    // Warning sheets on the main window, folder panels, the default browser.
    virtual Sheets& sheets() = 0;
    virtual Panels& panels() = 0;
    virtual void openUrl(const std::string& url) = 0;

    // Address settings: GitHub's web and raw-content hosts, the documentation site.
    virtual std::string githubWebUrl() = 0;
    virtual std::string githubRawUrl() = 0;
    virtual std::string helpUrl() = 0;
};

}  // namespace vantrel
