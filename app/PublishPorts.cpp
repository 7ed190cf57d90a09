/*
 * Implements the publish and deploy adapters. The service ports turn each publish-flow request
 * into a call on the delegate's API client, its transfer registry or a new FtpEngine, and they
 * wrap replies so the HTTP status reaches the flow. The host classes route progress, status and
 * errors to the delegate, the shell or the opener. The Haml renderer builds a view's page model
 * and runs it through the Haml engine. Only the renderer keeps state beyond references: its
 * config, page settings and model source, for as long as it lives.
 */
#include "app/PublishPorts.h"

#include "app/HelpSite.h"
#include "app/RVAppDelegate.h"
#include "app/SettingsFile.h"
#include "app/Shell.h"
#include "core/Utilities.h"
#include "platform/Opener.h"
#include "platform/s3/S3.h"
#include "preview/ModelResponse.h"
#include "preview/PageSettings.h"
#include "preview/PageUtilities.h"
#include "publish/GithubPages.h"
#include "service/ModelSourceFetch.h"
#include "service/ServiceSettings.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"
#include "tools/FtpEngine.h"
#include "tools/HamlMainBinEngine.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// Appended to helpSiteUrl(), which has no trailing slash, so the joined address has a single "/".
constexpr std::string_view kHelpPage = "/faqs#publish";  // on the documentation site

// Adapts a publish reply to the API handler's shape. Body and error pass through, and the HTTP
// response is reduced to its status; when there is no response the status is nullopt.
VantrelAPI::Handler withStatus(PublishService::Reply reply) {
    return [reply = std::move(reply)](auto body, auto error, auto http) {
        reply(std::move(body), std::move(error), http ? std::optional<int>(http->status) : std::nullopt);
    };
}

class PublishViews final : public publishing::ViewRenderer {
public:
    // Page settings are derived once from the config and reused for every view this renderer
    // draws.
    explicit PublishViews(const ConfigValues& config) : config_(config), settings_(PageSettings::from(config)) {}
    std::optional<std::string> render(const std::string& viewFile, const std::string& url) override {
        // A missing root becomes "". The template folder is then just templateDirectory, relative
        // to the process's working folder.
        const std::string root = config_.root.value_or("");
        ModelResponse model = Utilities::getModel(root, url, "", "", settings_, "", nullptr, nullptr, &source_);
        // A new engine for each render.
        HamlMainBinEngine engine;
        CompileResult result = engine.run(root, (fs::path(root) / config_.templateDirectory).string(), viewFile,
                                          model.encodedString, config_.debug);
        // A failed compile gives nullopt, so the caller receives no output rather than error text.
        if (!result.succeeded()) return std::nullopt;
        return result.output;
    }

private:
    ConfigValues config_;
    PageSettings settings_;
    HttpModelSource source_;
};

}  // namespace

// ---- The service client and the transfers ---------------------------------------------------

void ServicePublishPorts::pushProject(const Config& config, Checked checked, Reply reply) {
    delegate_.api()->pushProjectWhenReachable(config, std::move(checked), withStatus(std::move(reply)));
}

void ServicePublishPorts::downloadPublished(const std::string& projectId, Checked checked, Reply reply) {
    // The project id travels as the single "projectId" field of the request.
    delegate_.api()->downloadPublishedWhenReachable({{"projectId", projectId}}, std::move(checked),
                                                    withStatus(std::move(reply)));
}

void ServicePublishPorts::completePushProject(const Config& config, Reply reply) {
    delegate_.api()->completePushProject(config, withStatus(std::move(reply)));
}

void ServicePublishPorts::getProductUrl(const std::string& publishedId, Reply reply) {
    delegate_.api()->getProductUrl(publishedId, withStatus(std::move(reply)));
}

void ServicePublishPorts::uploadToS3(const publishing::PublishTarget& t, const fs::path& staging) {
    delegate_.api()->uploadToS3(t.accessKey, t.secretKey, t.token, staging.string(), t.id, t.prefix, t.bucket,
                                t.lastPushed);
}

bool ServicePublishPorts::startTransfer(const std::string& name, std::function<void(Stop stop)> work) {
    TransferWorkers& workers = delegate_.transfers();
    // The registry's stop flag is taken when the transfer is registered and handed to the work as
    // its Stop. The return value is whatever the registry's start reports.
    return workers.start(name, [work = std::move(work), stop = workers.stopFlag()] { work(stop); });
}

CompileResult ServicePublishPorts::runFtp(const FtpUpload& u) {
    return FtpEngine().start(u.localFolder, u.remoteDir, u.host, u.port, u.username, u.password, u.ignore, u.secure,
                             u.boundsFolder);
}

void ServicePublishPorts::uploadToUserS3(const s3::S3Credentials& keys, const std::string& bucket,
                                         const std::string& folder, const std::string& bounds,
                                         const std::string& region) {
    delegate_.api()->uploadToUserS3(keys.accessKey, keys.secretKey, bucket, folder, bounds, region);
}

GithubPagesSite ServicePublishPorts::githubSite() {
    // Read at each call, so a change to the service settings reaches the next deploy.
    const ServiceSettings service = ServiceSettings::current();
    // The GitHub host is derived from the configured web URL, and gitStallSeconds becomes a
    // seconds duration.
    return {.githubHost = github_pages::hostOf(service.githubWebUrl),
            .productUrl = service.accountSiteUrl,
            .stallLimit = std::chrono::seconds(service.gitStallSeconds)};
}

// ---- The delegate and the window ----------------------------------------------------------------

void DelegatePublishHost::setPublishButtonEnabled(bool enabled) { shell_.setPublishButtonEnabled(enabled); }
// The float fraction is widened to the shell's double; the shell drops it when no dashboard
// exists.
void DelegatePublishHost::setProgress(float fraction) { shell_.setProgress(fraction); }
void DelegatePublishHost::updateStatusBar(StatusReport report) { delegate_.updateStatusBar(std::move(report)); }
void DelegatePublishHost::removeErrorsOfFile(const std::string& path) { delegate_.removeErrorsOfFile(path); }
void DelegatePublishHost::generalError(const std::string& text) { delegate_.generalError(text); }
void DelegatePublishHost::openHelpPage() { opener_.openUrl(helpSiteUrl() + std::string(kHelpPage)); }
void DelegatePublishHost::recordPublishedId(const std::string& folder, const std::string& id) {
    // Writes the id under the key "publishedId" in the settings file of the given project folder.
    settings_file::setKey(settings_file::in(folder), "publishedId", id);
}

// The shell does nothing here until a dashboard has been made.
void DelegateDeployHost::wakeUpDashboard() { shell_.wakeUpWorkingView(); }
void DelegateDeployHost::generalError(const std::string& text) { delegate_.generalError(text); }
void DelegateDeployHost::updateActivityLog(const std::string& text) { delegate_.updateActivityLog(text); }
void DelegateDeployHost::updateStatusBar(StatusReport report) { delegate_.updateStatusBar(std::move(report)); }

std::unique_ptr<publishing::ViewRenderer> HamlPublishViews::makeViews(const ConfigValues& config) {
    // A new renderer for each config, so each publish gets its own page settings and model source.
    return std::make_unique<PublishViews>(config);
}

}  // namespace vantrel
