/*
 * Runs the dashboard's three deploys. Each request method reads its settings on the main thread;
 * when a check fails it shows one sheet and stops, and when the check passes it reports "100" and
 * queues a job on the project's queue through startDeployJob. The FTP job builds an FtpUpload,
 * resolves the folder to send, runs the engine on the queue's thread and hands its result back to
 * the main thread through runOnMain. The own-bucket job starts the service's upload from a
 * main-thread task and then blocks on an UploadHold. That hold is freed when uploadUserError or
 * completedUserUpload calls releaseUploadHold on the oldest entry of uploadHolds_, or when the
 * queue stops. Status-bar updates are mostly handed to post, so they run in a later main-queue
 * task than the work that produced them.
 */
#include "publish/DeployJobs.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/ProjectType.h"
#include "core/Utilities.h"
#include "platform/Analytics.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/s3/S3.h"
#include "publish/ExportFolder.h"
#include "publish/GithubPages.h"
#include "publish/HtmlEngine.h"
#include "publish/ProjectQueue.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFtpMessage =
    "Before you can publish via FTP you must create .ftpsettings file in the root of your project, please check the "
    "docs for more info.";
constexpr const char* kS3Message =
    "Before you can publish to Amazon S3 you must create .s3settings file in the root of your project, please check "
    "the docs for more info.";
constexpr const char* kFtpNoExport = "Please convert to HTML before you attempt to FTP this project";
constexpr const char* kS3NoExport = "Please convert to HTML before you attempt to push this project to Amazon S3";
constexpr const char* kFtpLabel = "FTP";

// An unset root gives "", which every caller treats as "no project is open".
std::string projectFolder(const ConfigValues& values) { return values.root.value_or(""); }

// A settings file of the project folder as text; "" when missing or no project is open.
std::string settingsText(const std::string& root, const char* name) {
    // Without this check, fs::path("") / name would be a bare relative name, read from the
    // process's working folder.
    if (root.empty()) return "";
    return Utilities::stringWithContentsOfFile(fs::path(root) / name);
}

// A text value; anything else counts as missing.
std::string textOf(const ordered_json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

// The text form of one entry of the FTP script's report.
std::string reportText(const ordered_json& report, const char* key) {
    auto it = report.find(key);
    // A missing key and a JSON null both give "", so the report line still reads "Published:
    // Skipped: ".
    if (it == report.end() || it->is_null()) return "";
    // Any value that is not text is dumped as JSON, so a processed count of 12 shows as "12".
    return it->is_string() ? it->get<std::string>() : json::dump(*it);
}

// The GitHub settings when every key the push needs is there (a value that is not a text counts
// as missing); else nothing, and the setup message is due.
std::optional<ordered_json> checkedGithubSettings(const std::string& text) {
    using github_pages::textFor;
    if (text.empty()) return std::nullopt;
    auto parsed = json::parse(text);
    // An empty object, or a document that is not an object, counts as a missing file.
    if (!parsed || !parsed.value->is_object() || parsed.value->empty()) return std::nullopt;
    const ordered_json& settings = *parsed.value;
    const auto username = textFor(settings, "username");
    // Only the username must be non-empty; password, name and email just have to be text, so ""
    // passes for them.
    if (!username || username->empty()) return std::nullopt;
    if (!textFor(settings, "password") || !textFor(settings, "name") || !textFor(settings, "email")) return std::nullopt;
    // The group's key is matched ignoring case, so "githubpages" also works, while the keys inside
    // it are exact.
    const ordered_json* group = objectForCaseInsensitiveKey(settings, "gitHubPages");
    if (!group || !group->is_object()) return std::nullopt;
    if (!textFor(*group, "repoUrl") || !textFor(*group, "branch")) return std::nullopt;
    // The guid names the staging folder: nothing but a UUID may, and without one the
    // preparation has not run yet.
    const auto guid = textFor(*group, "guid");
    if (!guid || !github_pages::isGuid(*guid)) return std::nullopt;
    // The parsed document is moved out whole, and the caller adds "decryptedpassword" to it
    // afterwards.
    return std::move(*parsed.value);
}

// Hands the task to the main queue, so it runs as its own task rather than inside the caller's.
void post(std::function<void()> task) { MainQueue::post(std::move(task)); }

}  // namespace

// One own-bucket upload's place on its project's queue: its job waits here until the upload's
// end is relayed, or the queue stops at quit.
class DeployJobs::UploadHold {
public:
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    void wait(const ProjectQueue& queue) {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wakeups; the wait also returns when the queue's stop
        // token is requested, with released_ still false.
        changed_.wait(lock, queue.stopToken(), [this] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool released_ = false;
};

// The service is held by reference, so it must outlive every queued job.
DeployJobs::DeployJobs(Parts parts, DeployService& service) : parts_(std::move(parts)), service_(service) {}

DeployJobs::~DeployJobs() = default;

void DeployJobs::generalError(const std::string& text) { parts_.host->generalError(text); }

void DeployJobs::startDeployJob(const std::string& root, std::function<void()> job) {
    parts_.host->updateStatusBar(StatusReport{.status = "100"});
    if (!parts_.projects) {
        logLine("deploy: no project queue in this build of the delegate");
        return;
    }
    // A false return means the queue refuses new work while quitting, and the job is dropped
    // without running.
    if (!parts_.projects->post(root, std::move(job))) logLine("deploy: not started, the application is quitting");
}

fs::path DeployJobs::exportFolderOf(const ConfigValues& values) {
    return vantrel::exportFolderOf(projectFolder(values), values);
}

// ---- GitHub Pages: the settings check on the main thread, then the push (publish/GithubPagesPush.h)

void DeployJobs::deployGithubPages() {
    // One snapshot serves both the settings check and the push, so both see the same project
    // values.
    const Config::Snapshot values = parts_.config.snapshot();
    const std::string root = values->root.value_or("");
    if (root.empty()) {
        logLine("GitHub Pages: no project is open");
        return;
    }
    auto settings = checkedGithubSettings(Utilities::stringWithContentsOfFile(fs::path(root) / github_pages::kSettingsFile));
    // Any missing or ill-typed key shows the setup sheet, and nothing is reported on the status
    // bar.
    if (!settings) return generalError(github_pages::kSetupMessage);

    // The password: an earlier signed token that verifies for this account, else the stored one.
    std::optional<std::string> password = github_pages::passwordFromToken(*settings, parts_.defaults.string("userid"));
    if (!password) {
        const auto stored = CredentialStore::standard()->read(github_pages::credentialName(root));
        // Only the store's error text is logged, never a secret.
        if (!stored) logLine("GitHub Pages: " + stored.error);
        else password = stored.secret;
    }
    if (!password) return generalError(github_pages::kCredentialsMessage);
    (*settings)["decryptedpassword"] = *password;

    if (!parts_.projects) {
        logLine("GitHub Pages: no project queue in this build of the delegate");
        return;
    }
    StatusReport working;
    working.status = "100";
    parts_.host->updateStatusBar(std::move(working));
    // A new push is built for each deploy, with the GitHub addresses the service gives at this
    // moment.
    auto push = std::make_shared<GithubPagesPush>(parts_.host, *parts_.projects, service_.githubSite());
    push->deploy(root, values, std::move(*settings));
}

// ---- FTP ------------------------------------------------------------------------------------------

void DeployJobs::deployFtp() {
    const std::string root = projectFolder(*parts_.config.snapshot());
    const JsonParse parsed = json::parse(settingsText(root, ".ftpsettings"));
    if (!parsed || !parsed.value->is_object() || parsed.value->empty()) return generalError(kFtpMessage);
    // The settings are copied into the job, and `this` is captured, so this object must outlive
    // the queued job.
    startDeployJob(root, [this, settings = *parsed.value] { ftpJob(settings); });
}

std::variant<FtpUpload, std::string> DeployJobs::ftpUploadOf(const ordered_json& settings, const ConfigValues& values) {
    FtpUpload u;
    if (auto it = settings.find("port"); it != settings.end() && !it->is_null()) {
        // A port is whole when it is an integer, or a finite float with no fraction: 21.0 passes
        // as "21", while 21.5, the text "21" or true fail.
        const bool whole = it->is_number_integer() || it->is_number_unsigned() ||
                           (it->is_number_float() && std::isfinite(it->get<double>()) &&
                            std::floor(it->get<double>()) == it->get<double>());
        // A value that is not a number becomes 0, which the range test below rejects in any case.
        const double number = it->is_number() ? it->get<double>() : 0;
        if (!whole || number < 1 || number > 65535) return std::string("port must be a number from 1 to 65535");
        u.port = std::to_string(static_cast<long>(number));
    }
    // A missing or null "secure" means "false".
    u.secure = "false";
    if (auto it = settings.find("secure"); it != settings.end() && !it->is_null()) {
        if (it->is_boolean()) u.secure = it->get<bool>() ? "true" : "false";
        else if (it->is_number()) u.secure = it->get<double>() == 1 ? "true" : "false";
        else return std::string("secure must be true or false");
    }
    // A missing or non-text value leaves the field as "".
    u.remoteDir = json::stringAt(settings, "path").value_or("");
    u.host = json::stringAt(settings, "host").value_or("");
    u.username = json::stringAt(settings, "username").value_or("");
    u.password = json::stringAt(settings, "password").value_or("");
    // The ignored folders are joined with commas, so {"node_modules", "tmp"} becomes
    // "node_modules,tmp".
    for (const auto& name : values.ignoreDirs) u.ignore += (u.ignore.empty() ? "" : ",") + name;
    u.simple = isSimple(values);
    u.localFolder = u.simple ? projectFolder(values) : exportFolderOf(values).string();
    return u;
}

void DeployJobs::ftpJob(const ordered_json& settings) {
    // The queue is never null here, because startDeployJob posts jobs only when projects is set.
    ProjectQueue& queue = *parts_.projects;
    // A fresh snapshot is taken on the queue, so the values can differ from those read when the
    // deploy was asked for.
    const Config::Snapshot values = parts_.config.snapshot();
    auto upload = ftpUploadOf(settings, *values);
    CompileResult ran;
    if (auto* why = std::get_if<std::string>(&upload)) {
        // A port or secure error skips the upload and becomes the text of the failure issue below.
        ran.exception = *why;
    } else {
        FtpUpload& u = std::get<FtpUpload>(upload);
        // Simple mode uploads the project folder itself; else the export, where its rule allows.
        export_folder::DeploySource from;
        // In simple mode the project folder bounds itself, and neither the missing test nor the
        // refusal test applies.
        if (u.simple) from.bounds = u.localFolder;
        else from = export_folder::deploySource(projectFolder(*values), u.localFolder);
        if (from.missing) {
            // A missing export gives the convert sheet, then "200" a turn later, and no issue is
            // recorded.
            queue.runOnMain([this] {
                generalError(kFtpNoExport);
                post([this] { parts_.host->updateStatusBar(StatusReport{.status = "200"}); });
            });
            return;
        }
        u.boundsFolder = from.bounds.string();
        // A refused folder is never sent; the refusal text becomes the failure issue.
        if (from.refused) ran.exception = *from.refused;
        else ran = service_.runFtp(u);
        if (ran.succeeded()) {
            // A run that succeeds must also print a JSON object report; anything else is turned
            // into a failure.
            auto report = json::parse(ran.output);
            if (!report || !report.value->is_object()) ran.exception = "the FTP upload gave no report";
            else
                ran.output = "FTP Published: " + reportText(*report.value, "processed") +
                             " Skipped: " + reportText(*report.value, "skipped");
        }
    }
    // While the queue is stopping at quit, nothing is reported at all.
    if (queue.stopping()) return;
    // The result is copied into the main-thread task, because the job's locals end when the job
    // returns.
    queue.runOnMain([this, ran] {
        parts_.host->wakeUpDashboard();
        if (!ran.succeeded()) {
            CompileResult issue;
            // A failure becomes one warning issue labelled "FTP", with status "500", which is
            // posted a turn after the dashboard is woken.
            issue.filePath = kFtpLabel;
            issue.exception = "Please check your settings: " + ran.exception;
            issue.type = kResultWarning;
            issue.created = CompileResult::Clock::now();
            StatusReport report = StatusReport{.status = "500"};
            report.compileErrors = {std::move(issue)};
            report.processedPaths = {kFtpLabel};
            post([this, report = std::move(report)]() mutable { parts_.host->updateStatusBar(std::move(report)); });
            return;
        }
        parts_.host->updateActivityLog(ran.output);
        post([this] { parts_.host->updateStatusBar(StatusReport{.status = "200"}); });
    });
}

// ---- Own Amazon S3 bucket ----------------------------------------------------------------------

void DeployJobs::deployS3() {
    const std::string root = projectFolder(*parts_.config.snapshot());
    const std::string text = settingsText(root, ".s3settings");
    // A missing or empty file shows the setup sheet, not a parse error.
    if (text.empty()) return generalError(kS3Message);
    const JsonParse parsed = json::parse(text);
    // The reader's own text quotes what it read, the secret key included.
    if (!parsed) return generalError("Please check your .s3settings file: " + json::errorWithoutExcerpt(parsed.error));
    const ordered_json& settings = *parsed.value;
    // Keys are matched ignoring case, and a value that is not text reads as "".
    const auto key = [&](const char* k) { return textOf(objectForCaseInsensitiveKey(settings, k)); };
    s3::S3Credentials keys(key("accessKey"), key("secretKey"));
    const std::string bucket = key("bucket"), region = key("region");
    // The region alone may be empty; the access key, secret key and bucket must all be present.
    if (!settings.is_object() || settings.empty() || keys.accessKey.empty() || keys.secretKey.empty() || bucket.empty())
        return generalError(kS3Message);
    startDeployJob(root, [this, keys, bucket, region] { s3Job(keys, bucket, region); });
}

void DeployJobs::s3Job(const s3::S3Credentials& keys, const std::string& bucket, const std::string& region) {
    ProjectQueue& queue = *parts_.projects;
    const Config::Snapshot values = parts_.config.snapshot();
    // The folder to upload is resolved on the queue, just before the upload starts.
    const export_folder::DeploySource from = export_folder::deploySource(projectFolder(*values), exportFolderOf(*values));
    if (from.refused) {
        // A refused folder reports through userUploadFailed directly, and no hold is created.
        queue.runOnMain([this, why = *from.refused] { userUploadFailed(why); });
        return;
    }
    if (from.missing) {
        queue.runOnMain([this] {
            generalError(kS3NoExport);
            post([this] { parts_.host->updateStatusBar(StatusReport{.status = "200"}); });
        });
        return;
    }
    auto hold = std::make_shared<UploadHold>();
    // The hold is queued in the same main-thread task that starts the upload, so uploadHolds_
    // lists the holds in the order the uploads started.
    const bool started = queue.runOnMain([this, hold, keys, bucket, from, region] {
        uploadHolds_.push_back(hold);
        service_.uploadToUserS3(keys, bucket, from.folder.string(), from.bounds.string(), region);
    });
    // When the main-thread task was not accepted, no upload started and nothing would release the
    // hold, so the job returns at once.
    if (started) hold->wait(queue);
}

void DeployJobs::releaseUploadHold() {
    // An end with no waiting hold releases nothing but is still reported.
    if (uploadHolds_.empty()) return;
    // The hold is removed from the deque before it is released.
    std::shared_ptr<UploadHold> oldest = std::move(uploadHolds_.front());
    uploadHolds_.pop_front();
    oldest->release();
}

void DeployJobs::uploadUserError(const std::string& error) {
    // The waiting job is let go before the failure is reported.
    releaseUploadHold();
    userUploadFailed(error);
}

void DeployJobs::userUploadFailed(const std::string& error) {
    // The issue and the analytics event are built in a posted task, and the status bar is updated
    // one task later still.
    post([this, error] {
        const std::string message = "Amazon S3 - upload failed: " + error;
        CompileResult result;
        result.filePath = "AmazonS3";
        result.exception = message;
        // The analytics event carries the same text as the issue.
        parts_.analytics.track("Amazon S3 user upload failed", {{"Error", message}});
        StatusReport report;
        report.status = "500";
        report.compileErrors = {result};
        report.processedPaths = {"AmazonS3"};
        post([this, report = std::move(report)]() mutable { parts_.host->updateStatusBar(std::move(report)); });
    });
}

void DeployJobs::completedUserUpload() {
    // The oldest waiting job is released first, then the activity is logged and "200" is posted.
    releaseUploadHold();
    parts_.host->updateActivityLog("Successfully published to Amazon S3");
    post([this] { parts_.host->updateStatusBar(StatusReport{.status = "200"}); });
}

}  // namespace vantrel
