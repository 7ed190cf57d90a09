// Publishing the open project to the online service, viewing it online, downloading a published
// project, and the targets of the storage transfers' relays.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/HelpSite.h"
#include "app/RVAppDelegate.h"
#include "app/SettingsFile.h"
#include "app/Shell.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/Analytics.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Opener.h"
#include "platform/Sheets.h"
#include "platform/ZipArchive.h"
#include "platform/s3/S3.h"
#include "preview/ModelResponse.h"
#include "preview/PageSettings.h"
#include "preview/PageUtilities.h"
#include "publish/HtmlEngine.h"
#include "publish/Publishing.h"
#include "service/ModelSourceFetch.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"
#include "tools/HamlMainBinEngine.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPublishLabel = "Publish";
constexpr const char* kFirstPublishText =
    "Are you sure you wish to publish this project to the Vantrel service?  All files will be published except "
    "for files over 10mb";
constexpr const char* kRepeatPublishText = "Are you sure you wish to publish this project to the Vantrel service?";
constexpr const char* kManyFilesText =
    "You are publishing more than 250 files, this initial publish may be slow - are all files necessary for "
    "Vantrel to use online?";
constexpr const char* kConnectionText =
    "I was unable to access the online service to retrieve the url, please make sure you have a connection to the "
    "internet and try again.";
constexpr const char* kDownloadFailed = "Sorry I was unable to download the project at this time, please try again.";
constexpr std::string_view kHelpPage = "/faqs#publish";  // on the documentation site

// One log line of what a preparation staged and how long each stage took.
std::string preparationLine(const publishing::PublishPreparation& p) {
    const auto& t = p.times;
    char line[400];
    std::snprintf(line, sizeof line,
                  "publish: %zu files staged in %.3f s (clearing %.3f, listing %.3f, walk %.3f, renders %.3f for %d "
                  "views, collections %.3f, pruning %.3f for %zu keys, copies %.3f, archive %.3f, rewriting %.3f for "
                  "%d texts)",
                  p.stagedFiles.size(), t.total(), t.clearing, t.listing, t.walk, t.renders, t.views, t.collections,
                  t.pruning, p.deletedKeys.size(), t.copies, t.archive, t.rewriting, t.texts);
    return line;
}

bool isWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Haml views rendered as the preview server renders them: the page model, then the Haml runner.
class PublishViews final : public publishing::ViewRenderer {
public:
    explicit PublishViews(const ConfigValues& config) : config_(config), settings_(PageSettings::from(config)) {}
    std::optional<std::string> render(const std::string& viewFile, const std::string& url) override {
        const std::string root = config_.root.value_or("");
        ModelResponse model = Utilities::getModel(root, url, "", "", settings_, "", nullptr, nullptr, &source_);
        HamlMainBinEngine engine;
        CompileResult result = engine.run(root, (fs::path(root) / config_.templateDirectory).string(), viewFile,
                                          model.encodedString, config_.debug);
        if (!result.succeeded()) return std::nullopt;
        return result.output;
    }

private:
    ConfigValues config_;
    PageSettings settings_;
    HttpModelSource source_;
};

}  // namespace

// ---- Starting a publish ---------------------------------------------------------------------

void RVAppDelegate::uploadClick() {
    if (uploadHappening_ == "YES") {
        logLine("a publish is already under way");
        return;
    }
    if (config_.snapshot()->publishedId) uploadWarningAdditional();
    else uploadWarning();
}

void RVAppDelegate::uploadWarning() {
    showWarning("Confirm publish", kFirstPublishText, {"OK", "Cancel"}, &RVAppDelegate::uploadWarningDidEnd);
}

void RVAppDelegate::uploadWarningAdditional() {
    showWarning("Confirm publish", kRepeatPublishText, {"OK", "Cancel"}, &RVAppDelegate::uploadWarningDidEnd);
}

void RVAppDelegate::uploadWarningDidEnd(int returnCode) {
    if (returnCode == kAlertFirstButtonReturn) doUpload();
}

void RVAppDelegate::disableUpload() { shell_.shell->setPublishButtonEnabled(false); }

void RVAppDelegate::enableUpload() { shell_.shell->setPublishButtonEnabled(true); }

void RVAppDelegate::publishIssue(const std::string& message, const std::string& event, bool help) {
    CompileResult result;
    result.filePath = kPublishLabel;
    result.exception = message;
    services_.analytics->track(event, {{"Error", message}});
    StatusReport report;
    report.status = "500";
    report.compileErrors = {result};
    report.processedPaths = {kPublishLabel};
    post([this, report = std::move(report)]() mutable { updateStatusBar(std::move(report)); });
    if (help && shell_.opener) shell_.opener->openUrl(helpSiteUrl() + std::string(kHelpPage));
}

// The publish ended without an upload to wait for: the button again, and the next may start.
void RVAppDelegate::endPublish() {
    post([this] {
        enableUpload();
        uploadHappening_ = "NO";
    });
}

void RVAppDelegate::doUpload() {
    if (uploadHappening_ == "YES") return;
    uploadHappening_ = "YES";
    disableUpload();
    std::shared_ptr<VantrelAPI> client = api();
    if (!client->isInternetAvail()) {
        post([this] { publishIssue("Publish issue: could not connect to server", "Publish Error", false); });
        endPublish();
        return;
    }
    updateStatusBar(StatusReport{.status = "100"});
    client->pushProject(config_, [this, client](auto reply, auto error, auto http) {
        publishReplied(std::move(reply), client, std::move(error),
                       http ? std::optional<int>(http->status) : std::nullopt);
    });
}

int RVAppDelegate::countNewFilesSince(std::optional<std::chrono::system_clock::time_point> date) {
    auto folder = workingDirectory();
    if (!folder) return 0;
    return publishing::countNewFilesSince(*folder, date, config_.snapshot()->ignoreDirs);
}

void RVAppDelegate::publishReplied(std::optional<ordered_json> reply, std::shared_ptr<VantrelAPI> client,
                                   std::optional<std::string> error, std::optional<int> http) {
    std::optional<Utilities::Date> lastPush;
    if (reply)
        if (auto text = json::stringAt(*reply, "LastPushDateTime"); text && !text->empty())
            lastPush = Utilities::dateFromJsonDate(*text);
    // The files are counted before the reply is looked at.
    if (countNewFilesSince(lastPush) > 249) {
        manyFilesWarning({std::move(reply), std::move(client), std::move(error), http});
        return;
    }
    proceedWithUpload(std::move(reply), std::move(client), std::move(error), http);
}

void RVAppDelegate::manyFilesWarning(PublishContext context) {
    publishContext_ = std::move(context);
    showWarning("Confirm publish", kManyFilesText, {"OK", "Cancel"}, &RVAppDelegate::manyFilesWarningDidEnd);
}

void RVAppDelegate::manyFilesWarningDidEnd(int returnCode) {
    std::optional<PublishContext> context = std::move(publishContext_);
    publishContext_.reset();
    if (returnCode == kAlertFirstButtonReturn && context) {
        proceedWithUpload(std::move(context->response), std::move(context->api), std::move(context->error),
                          context->httpResponse);
        return;
    }
    post([this] { updateStatusBar(StatusReport{.status = "200"}); });
    endPublish();
}

// ---- Preparation --------------------------------------------------------------------------

std::unique_ptr<s3::S3> RVAppDelegate::storageFor(const s3::S3Credentials& credentials) const {
    if (storageMaker_) return storageMaker_(credentials);
    return std::make_unique<s3::S3Client>(credentials, "");
}

void RVAppDelegate::proceedWithUpload(std::optional<ordered_json> reply, std::shared_ptr<VantrelAPI> client,
                                      std::optional<std::string> error, std::optional<int> http) {
    auto fail = [&](const std::string& message) {
        post([this, message] { publishIssue(message, "Publish Error", true); });
        endPublish();
    };
    auto message = [&] { return reply ? json::stringAt(*reply, "Message").value_or("") : std::string(); };
    if (!reply || (reply->is_object() && reply->empty()) || !reply->is_object()) return fail("Publish issue");
    if (error) return fail("Publish issue: " + message());
    if (http != 200) return fail("Publish issue: " + message());
    auto read = publishing::readPublishReply(*reply, config_.snapshot()->publishedId);
    if (auto* why = std::get_if<std::string>(&read)) return fail(*why);
    auto target = std::make_shared<publishing::PublishTarget>(std::get<publishing::PublishTarget>(std::move(read)));
    auto temporary = AppFolders::temporary();
    if (!temporary) return fail("Publish issue: no temporary folder");

    removeErrorsOfFile(kPublishLabel);
    post([this] { updateStatusBar(StatusReport{.status = "103"}); });
    post([this] { updateStatusBar(StatusReport{.status = "104"}); });
    services_.defaults->setString("amazonurl", target->amazonUrl);
    tempPublishedId_ = target->id;

    publishing::PreparationInput input;
    input.config = *config_.snapshot();
    if (auto folder = workingDirectory()) input.config.root = *folder;
    input.target = *target;
    input.staging = *temporary / target->id;
    input.placeholderBase = kPlaceholderBaseUrl;
    const bool started = apiHost().transfers().start("publish prepare", [this, input, client,
                                                                          stop = apiHost().transfers().stopFlag()] {
        auto storage = storageFor(s3::S3Credentials(input.target.accessKey, input.target.secretKey, input.target.token));
        storage->stopListingsWhen(stop);
        PublishViews views(input.config);
        publishing::PublishPreparation preparation(*storage, views, [stop] { return stop->load(); });
        const publishing::Prepared outcome = preparation.run(input);
        if (outcome == publishing::Prepared::Stopped || stop->load()) return;
        logLine(preparationLine(preparation));
        if (outcome == publishing::Prepared::NothingToDo) {
            post([this] { updateStatusBar(StatusReport{.status = "210"}); });
            endPublish();
            return;
        }
        const publishing::PublishTarget& t = input.target;
        post([client, t = t, staging = input.staging.string()] {
            client->uploadToS3(t.accessKey, t.secretKey, t.token, staging, t.id, t.prefix, t.bucket, t.lastPushed);
        });
    });
    if (!started) endPublish();
}

// ---- Progress and completion ----------------------------------------------------------------

void RVAppDelegate::updateProgress(float fraction) {
    if (fraction != 1.0f) {
        StatusReport report = StatusReport{.status = "105"};
        report.percentage = static_cast<double>(static_cast<float>(fraction * 100.0f));
        updateStatusBar(std::move(report));
    } else {
        config_.setPublishedId(tempPublishedId_);
        std::shared_ptr<VantrelAPI> client = api();
        client->completePushProject(config_, [this](auto reply, auto error, auto http) {
            completionReplied(std::move(reply), std::move(error), http ? std::optional<int>(http->status) : std::nullopt);
        });
    }
    shell_.shell->setProgress(fraction);
}

void RVAppDelegate::completionReplied(std::optional<ordered_json> reply, std::optional<std::string> error,
                                      std::optional<int> http) {
    uploadHappening_ = "NO";
    if (error) {
        post([this, e = *error] { publishIssue("Publish issue: " + e, "Publish End Error", false); });
        return;
    }
    if (http != 200) {
        const std::string message = reply ? json::stringAt(*reply, "Message").value_or("") : "";
        post([this, message] { publishIssue("Publish issue: " + message, "Publish End Error", true); });
        return;
    }
    post([this] { updateStatusBar(StatusReport{.status = "201"}); });
    post([this] { updateButton(); });
    post([this] {
        const std::string id = tempPublishedId_;
        config_.setPublishedId(id);
        services_.analytics->track("Published", {{"Publish Id", id}});
        if (auto folder = workingDirectory()) settings_file::setKey(settings_file::in(*folder), "publishedId", id);
    });
}

void RVAppDelegate::updateButton() {
    post([this] { enableUpload(); });
    shell_.shell->setProgress(0);
}

// ---- Upload failures ----------------------------------------------------------------------

void RVAppDelegate::uploadError(const std::string& error) {
    post([this, error] {
        publishIssue("Publish error - upload failed: " + error, "Publish Error upload failed", false);
        enableUpload();
        uploadHappening_ = "NO";
    });
}

void RVAppDelegate::uploadUserError(const std::string& error) {
    releaseUploadHold();
    post([this, error] {
        const std::string message = "Amazon S3 - upload failed: " + error;
        CompileResult result;
        result.filePath = "AmazonS3";
        result.exception = message;
        services_.analytics->track("Amazon S3 user upload failed", {{"Error", message}});
        StatusReport report;
        report.status = "500";
        report.compileErrors = {result};
        report.processedPaths = {"AmazonS3"};
        post([this, report = std::move(report)]() mutable { updateStatusBar(std::move(report)); });
    });
}

void RVAppDelegate::completedUserUpload() {
    releaseUploadHold();
    updateActivityLog("Successfully published to Amazon S3");
    post([this] { updateStatusBar(StatusReport{.status = "200"}); });
}

// ---- View online --------------------------------------------------------------------------

void RVAppDelegate::worldClick() {
    const std::string id = config_.snapshot()->publishedId.value_or("");
    if (id.empty()) return;
    api()->getProductUrl(id, [this, id](auto reply, auto error, auto http) {
        if (error || !http || http->status != 200) {
            connectionWarning();
            return;
        }
        auto message = reply ? json::stringAt(*reply, "Message") : std::nullopt;
        if (!message) return;
        if (!isWebAddress(*message)) {
            connectionWarning();
            return;
        }
        services_.analytics->track("View Online", {{"Project Url", *message}, {"Published Id", id}});
        if (shell_.opener) shell_.opener->openUrl(*message);
    });
}

void RVAppDelegate::connectionWarning() {
    showWarning("Error connecting to service", kConnectionText, {"OK"}, &RVAppDelegate::connectionWarningDidEnd);
}

// ---- Download of a published project ----------------------------------------------------------

void RVAppDelegate::tryDownload(const std::string& projectId, const std::string& folder) {
    std::shared_ptr<VantrelAPI> client = api();
    if (!client->isInternetAvail()) {
        post([this] { generalError(kDownloadFailed); });
        return;
    }
    services_.notifications->post("startDownloadProject");
    client->downloadPublished({{"projectId", projectId}}, [this, folder](auto reply, auto error, auto http) {
        auto fail = [this] {
            post([this] {
                services_.notifications->post("endDownloadProject");
                generalError(kDownloadFailed);
            });
        };
        if (error || !reply || !reply->is_object()) return fail();
        // Only an accepted lookup names the project's storage folder: a refused one (401, 500, ...)
        // or one without a bucket or a safe prefix would list what is not the project's.
        if (!http || http->status != 200) return fail();
        const auto text = [&](const char* key) { return json::stringAt(*reply, key).value_or(""); };
        struct Job {
            std::string url, bucket, prefix, access, secret, token;
        } job{text("AmazonUrl"), text("AmazonBucket"), text("AmazonPrefix"),
              text("AccessKeyId"), text("SecretAccessKey"), text("Token")};
        if (job.bucket.empty() || !publishing::isSafePrefix(job.prefix)) return fail();
        const bool started = apiHost().transfers().start("publish download", [this, job, folder,
                                                                               stop = apiHost().transfers().stopFlag()] {
            auto storage = storageFor(s3::S3Credentials(job.access, job.secret, job.token));
            storage->stopListingsWhen(stop);
            bool failed = false;
            auto listed = storage->listObjects(job.bucket, s3::folderPrefix(job.prefix));
            if (!listed) failed = true;
            const fs::path root = std::string(text::withoutTrailingSlashes(folder));
            for (const auto& key : listed ? *listed.value : std::vector<std::string>{}) {
                if (stop->load()) return;
                if (!key.empty() && key.back() == '/') continue;
                auto local = publishing::localPathOfKey(key, job.prefix, root);
                if (!local) {  // a key that would leave the folder writes nothing
                    failed = true;
                    continue;
                }
                if (local->filename() == "collections.zip") continue;
                if (local->parent_path() != root &&
                    !makeConfinedFolder(root, local->parent_path().lexically_relative(root))) {
                    failed = true;
                    continue;
                }
                if (storage->getObject(job.bucket, key, *local)) failed = true;
            }
            if (stop->load()) return;
            if (!failed) publishing::undoPublishRewriting(root, job.url + "/" + job.bucket + "/" + job.prefix, job.prefix);
            post([this, failed] {
                services_.notifications->post("endDownloadProject");
                if (failed) generalError(kDownloadFailed);
            });
        });
        if (!started) fail();
    });
}

}  // namespace vantrel
