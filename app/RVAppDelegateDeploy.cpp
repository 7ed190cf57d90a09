// The dashboard's tools: the dispatch by name, the checks of the deploy settings files, and the
// FTP and own-bucket jobs, which run on the project's queue (publish/ProjectQueue.h).
//
// Secrets: the FTP password reaches the engine's standard input only, the bucket's keys stay in
// this process; no log line, argument or file of ours holds either. The settings files are read
// afresh for each request and never written.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/RVAppDelegate.h"
#include "app/SettingsFile.h"
#include "app/Shell.h"
#include "core/ProjectType.h"
#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "platform/Analytics.h"
#include "platform/Opener.h"
#include "platform/s3/S3.h"
#include "publish/HtmlEngine.h"
#include "publish/ProjectQueue.h"
#include "service/VantrelAPI.h"
#include "tools/FtpEngine.h"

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

std::string projectFolder(const ConfigValues& values) { return values.root.value_or(""); }

// A settings file of the project folder as text; "" when missing or no project is open.
std::string settingsText(const std::string& root, const char* name) {
    if (root.empty()) return "";
    return Utilities::stringWithContentsOfFile(fs::path(root) / name);
}

// A text value; anything else counts as missing.
std::string textOf(const ordered_json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

// The text form of one entry of the FTP script's report.
std::string reportText(const ordered_json& report, const char* key) {
    auto it = report.find(key);
    if (it == report.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : json::dump(*it);
}

}  // namespace

// ---- The dispatch -------------------------------------------------------------------------------

void RVAppDelegate::actionTheTool(const std::string& name) {
    if (name == "exportHtml") {
        const std::string project = config_.snapshot()->projectName.value_or("");
        services_.analytics->track("Export Html", {{"Project Name", project.empty() ? "Blank Name" : project}});
        exportHtml();
    } else if (name == "browserstack") {
        startBrowserstack();
    } else if (name == "responsive") {
        startResponsive();
    } else if (name == "github") {
        deployGithubPages();
    } else if (name == "FTP") {
        const std::string root = projectFolder(*config_.snapshot());
        const JsonParse parsed = json::parse(settingsText(root, ".ftpsettings"));
        if (!parsed || !parsed.value->is_object() || parsed.value->empty()) return generalError(kFtpMessage);
        startDeployJob(root, [this, settings = *parsed.value] { ftpJob(settings); });
    } else if (name == "s3") {
        const std::string root = projectFolder(*config_.snapshot());
        const std::string text = settingsText(root, ".s3settings");
        if (text.empty()) return generalError(kS3Message);
        const JsonParse parsed = json::parse(text);
        // The reader's own text quotes what it read, the secret key included.
        if (!parsed) return generalError("Please check your .s3settings file: " +
                                         settings_file::parseErrorWithoutExcerpt(parsed.error));
        const ordered_json& settings = *parsed.value;
        const auto key = [&](const char* k) { return textOf(objectForCaseInsensitiveKey(settings, k)); };
        s3::S3Credentials keys(key("accessKey"), key("secretKey"));
        const std::string bucket = key("bucket"), region = key("region");
        if (!settings.is_object() || settings.empty() || keys.accessKey.empty() || keys.secretKey.empty() ||
            bucket.empty())
            return generalError(kS3Message);
        startDeployJob(root, [this, keys, bucket, region] { s3Job(keys, bucket, region); });
    }
}

void RVAppDelegate::startResponsive() {
    if (shell_.opener) shell_.opener->openUrl(projectUrl() + "/_vantrel_responsive");
}

std::string RVAppDelegate::urlEncodeUsingEncoding(std::string_view text, TextEncoding encoding) {
    return VantrelAPI::urlEncodeUsingEncoding(text, encoding);
}

void RVAppDelegate::startDeployJob(const std::string& root, std::function<void()> job) {
    updateStatusBar(StatusReport{.status = "100"});
    if (!shell_.projects) {
        logLine("deploy: no project queue in this build of the delegate");
        return;
    }
    if (!shell_.projects->post(root, std::move(job))) logLine("deploy: not started, the application is quitting");
}

fs::path RVAppDelegate::exportFolderOf(const ConfigValues& values) {
    return vantrel::exportFolderOf(projectFolder(values), values);
}

// ---- FTP ------------------------------------------------------------------------------------------

std::variant<RVAppDelegate::FtpUpload, std::string> RVAppDelegate::ftpUploadOf(const ordered_json& settings,
                                                                                const ConfigValues& values) {
    FtpUpload u;
    if (auto it = settings.find("port"); it != settings.end() && !it->is_null()) {
        const bool whole = it->is_number_integer() || it->is_number_unsigned() ||
                           (it->is_number_float() && std::isfinite(it->get<double>()) &&
                            std::floor(it->get<double>()) == it->get<double>());
        const double number = it->is_number() ? it->get<double>() : 0;
        if (!whole || number < 1 || number > 65535) return std::string("port must be a number from 1 to 65535");
        u.port = std::to_string(static_cast<long>(number));
    }
    u.secure = "false";
    if (auto it = settings.find("secure"); it != settings.end() && !it->is_null()) {
        if (it->is_boolean()) u.secure = it->get<bool>() ? "true" : "false";
        else if (it->is_number()) u.secure = it->get<double>() == 1 ? "true" : "false";
        else return std::string("secure must be true or false");
    }
    u.remoteDir = json::stringAt(settings, "path").value_or("");
    u.host = json::stringAt(settings, "host").value_or("");
    u.username = json::stringAt(settings, "username").value_or("");
    u.password = json::stringAt(settings, "password").value_or("");
    for (const auto& name : values.ignoreDirs) u.ignore += (u.ignore.empty() ? "" : ",") + name;
    u.simple = isSimple(values);
    u.localFolder = u.simple ? projectFolder(values) : exportFolderOf(values).string();
    return u;
}

void RVAppDelegate::ftpJob(const ordered_json& settings) {
    ProjectQueue& queue = *shell_.projects;
    const Config::Snapshot values = config_.snapshot();
    auto upload = ftpUploadOf(settings, *values);
    CompileResult ran;
    if (auto* why = std::get_if<std::string>(&upload)) {
        ran.exception = *why;
    } else {
        const FtpUpload& u = std::get<FtpUpload>(upload);
        std::error_code ec;
        if (!u.simple && !fs::is_directory(u.localFolder, ec)) {
            queue.runOnMain([this] {
                generalError(kFtpNoExport);
                post([this] { updateStatusBar(StatusReport{.status = "200"}); });
            });
            return;
        }
        ran = FtpEngine().start(u.localFolder, u.remoteDir, u.host, u.port, u.username, u.password, u.ignore,
                                u.secure);
        if (ran.succeeded()) {
            auto report = json::parse(ran.output);
            if (!report || !report.value->is_object()) ran.exception = "the FTP upload gave no report";
            else
                ran.output = "FTP Published: " + reportText(*report.value, "processed") +
                             " Skipped: " + reportText(*report.value, "skipped");
        }
    }
    if (queue.stopping()) return;
    queue.runOnMain([this, ran] {
        shell_.shell->wakeUpWorkingView();
        if (!ran.succeeded()) {
            CompileResult issue;
            issue.filePath = kFtpLabel;
            issue.exception = "Please check your settings: " + ran.exception;
            issue.type = kResultWarning;
            issue.created = CompileResult::Clock::now();
            StatusReport report = StatusReport{.status = "500"};
            report.compileErrors = {std::move(issue)};
            report.processedPaths = {kFtpLabel};
            post([this, report = std::move(report)]() mutable { updateStatusBar(std::move(report)); });
            return;
        }
        updateActivityLog(ran.output);
        post([this] { updateStatusBar(StatusReport{.status = "200"}); });
    });
}

// ---- Own Amazon S3 bucket ----------------------------------------------------------------------

// One own-bucket upload's place on its project's queue: its job waits here until the upload's
// end is relayed, or the queue stops at quit.
class RVAppDelegate::UploadHold {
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
        changed_.wait(lock, queue.stopToken(), [this] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool released_ = false;
};

void RVAppDelegate::s3Job(const s3::S3Credentials& keys, const std::string& bucket, const std::string& region) {
    ProjectQueue& queue = *shell_.projects;
    const fs::path folder = exportFolderOf(*config_.snapshot());
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        queue.runOnMain([this] {
            generalError(kS3NoExport);
            post([this] { updateStatusBar(StatusReport{.status = "200"}); });
        });
        return;
    }
    auto hold = std::make_shared<UploadHold>();
    const bool started = queue.runOnMain([this, hold, keys, bucket, folder, region] {
        uploadHolds_.push_back(hold);
        api()->uploadToUserS3(keys.accessKey, keys.secretKey, bucket, folder.string(), region);
    });
    if (started) hold->wait(queue);
}

void RVAppDelegate::releaseUploadHold() {
    if (uploadHolds_.empty()) return;
    std::shared_ptr<UploadHold> oldest = std::move(uploadHolds_.front());
    uploadHolds_.pop_front();
    oldest->release();
}

}  // namespace vantrel
