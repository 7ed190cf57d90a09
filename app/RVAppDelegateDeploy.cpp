// The dashboard's tools: the dispatch by name. The deploys and their settings checks live in
// publish/DeployJobs.h; the delegate forwards there.
#include "app/RVAppDelegate.h"
#include "platform/Analytics.h"
#include "platform/Opener.h"
#include "service/VantrelAPI.h"

namespace vantrel {

// Dispatches a tool by its exact name: the comparison is case-sensitive, so "ftp" matches nothing,
// and an unknown name does nothing at all.
void RVAppDelegate::actionTheTool(const std::string& name) {
    if (name == "exportHtml") {
        // A missing project name reads as empty, and the event then records "Blank Name" instead
        // of an empty value.
        const std::string project = config_.snapshot()->projectName.value_or("");
        services_.analytics->track("Export Html", {{"Project Name", project.empty() ? "Blank Name" : project}});
        exportHtml();
    } else if (name == "browserstack") {
        startBrowserstack();
    } else if (name == "responsive") {
        startResponsive();
    } else if (name == "github") {
        // GitHub Pages goes through the delegate's own deployGithubPages, while FTP and S3 are
        // handed straight to deploys_.
        deployGithubPages();
    } else if (name == "FTP") {
        deploys_->deployFtp();
    } else if (name == "s3") {
        deploys_->deployS3();
    }
}

void RVAppDelegate::deployGithubPages() { deploys_->deployGithubPages(); }

void RVAppDelegate::startResponsive() {
    // Opens the project URL with "/_vantrel_responsive" appended; without an opener in the shell
    // nothing happens.
    if (shell_.opener) shell_.opener->openUrl(projectUrl() + "/_vantrel_responsive");
}

std::string RVAppDelegate::urlEncodeUsingEncoding(std::string_view text, TextEncoding encoding) {
    return VantrelAPI::urlEncodeUsingEncoding(text, encoding);
}

void RVAppDelegate::uploadUserError(const std::string& error) { deploys_->uploadUserError(error); }

void RVAppDelegate::completedUserUpload() { deploys_->completedUserUpload(); }

}  // namespace vantrel
