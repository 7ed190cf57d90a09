#pragma once
// The new-project screen's and the simple-mode dialog's ports in the program: a new online
// service client per request, the delegate's operations, the remembered folder in the defaults,
// the sheets, panels and browser it was built with, and a client of its own for the gallery's
// pictures (destroying the ports cancels the fetches and joins their threads). Main thread.
#include <memory>

#include "ui/newproject/NewProjectPorts.h"

namespace vantrel {

class Defaults;
class Opener;
class RVAppDelegate;

class DelegateNewProjectPorts final : public NewProjectPorts {
public:
    DelegateNewProjectPorts(RVAppDelegate& delegate, WorkingViewPorts& rows, Defaults& defaults, Sheets& sheets,
                            Panels& panels, Opener& opener);
    ~DelegateNewProjectPorts() override;

    WorkingViewPorts& rowPorts() override { return rows_; }
    NotificationCenter& notifications() override;
    Timers& timers() override;
    void loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) override;
    void loadProjects(const ordered_json& args, ReplyHandler handler) override;
    void deletePublished(const ordered_json& args, StatusHandler handler) override;
    http::Client* pictureClient() override { return pictures_.get(); }
    void newProject() override;
    void droppedFolder(const std::string& path) override;
    void tryDownload(const std::string& projectId, const std::string& folder) override;
    void setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation, const std::string& style,
                           const std::string& script) override;
    void startThingsUp() override;
    std::optional<std::string> workingDirectory() override;
    void removeWorkingDirectory() override;
    Sheets& sheets() override { return sheets_; }
    Panels& panels() override { return panels_; }
    void openUrl(const std::string& url) override;
    std::string githubWebUrl() override;
    std::string githubRawUrl() override;
    std::string helpUrl() override;

private:
    RVAppDelegate& delegate_;
    WorkingViewPorts& rows_;
    Defaults& defaults_;
    Sheets& sheets_;
    Panels& panels_;
    Opener& opener_;
    std::unique_ptr<http::Client> pictures_;
};

}  // namespace vantrel
