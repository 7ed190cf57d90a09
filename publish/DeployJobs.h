#pragma once
// The dashboard's deploys: GitHub Pages, FTP and the user's own Amazon S3 bucket. Each request
// reads its settings file afresh (never written): a failed check shows one sheet and reports
// nothing; a passed one reports "100" and queues the job on the project's queue
// (publish/ProjectQueue.h), behind the exports and deploys of the folder asked for before it. The
// own-bucket upload keeps its place there until its end is relayed (`uploadUserError`,
// `completedUserUpload`) or the queue stops at quit.
//
// What the FTP and own-bucket jobs read: the export's folder where the export's own rule allows
// it (publish/ExportFolder.h `deploySource`), checked on the queue before anything is listed or
// sent; a refused folder becomes the deploy's issue with the refusal's text, a missing one the
// "Please convert to HTML" sheet. Simple-mode FTP uploads the project folder itself.
//
// Secrets: the FTP password reaches the engine's standard input only, the bucket's keys stay in
// this process; no log line, argument or file of ours holds either.
//
// The requests and the relayed ends arrive on the main thread; the jobs run on the queue.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/CompileResult.h"
#include "core/Config.h"
#include "core/Json.h"
#include "publish/GithubPagesPush.h"

namespace vantrel {

class Analytics;
class Defaults;
class ProjectQueue;
namespace s3 {
struct S3Credentials;
}

// What the FTP job hands the engine, from ".ftpsettings" (exact keys; a value that is not text
// counts as missing) and the project's settings.
struct FtpUpload {
    std::string localFolder;  // the project folder in simple mode, else its export
    bool simple = false;      // simple mode: the folder is not tested
    // What bounds the links the upload follows (publish/ExportFolder.h `DeploySource`): the
    // project folder, or a recorded export folder outside it; set by the job.
    std::string boundsFolder;
    std::string remoteDir, host, port, username, password, ignore, secure;
};

// The tools the jobs run: the FTP engine (on the queue's thread) and the service client's
// own-bucket upload (started on the main thread; its end comes back to `DeployJobs`).
class DeployService {
public:
    virtual ~DeployService() = default;
    virtual CompileResult runFtp(const FtpUpload& upload) = 0;
    // `bounds`: as `FtpUpload::boundsFolder`.
    virtual void uploadToUserS3(const s3::S3Credentials& keys, const std::string& bucket, const std::string& folder,
                                const std::string& bounds, const std::string& region) = 0;
    // The GitHub addresses of this run's settings, read for each deploy.
    virtual GithubPagesSite githubSite() = 0;
};

class DeployJobs {
public:
    // Borrowed, each must outlive the jobs; `projects` null: no deploy runs (a log line says so).
    // `host` takes the reports (main thread).
    struct Parts {
        Config& config;
        ProjectQueue* projects;
        Analytics& analytics;
        Defaults& defaults;  // "userid": whose signed GitHub token verifies
        std::shared_ptr<GithubPagesHost> host;
    };
    DeployJobs(Parts parts, DeployService& service);
    ~DeployJobs();
    DeployJobs(const DeployJobs&) = delete;
    DeployJobs& operator=(const DeployJobs&) = delete;

    // The tools "github", "FTP" and "s3".
    void deployGithubPages();
    void deployFtp();
    void deployS3();

    // The own-bucket upload's ends: the issue "Amazon S3 - upload failed: <error>" at "AmazonS3"
    // and "500", or the activity "Successfully published to Amazon S3" and "200" (the dashboard
    // is not woken). Either lets the project's queue go on.
    void uploadUserError(const std::string& error);
    void completedUserUpload();

    // The values, or the text of the "FTP" issue when "port" or "secure" cannot be passed on: a
    // "port" must be a whole JSON number from 1 to 65535, a "secure" a boolean, a number or null.
    static std::variant<FtpUpload, std::string> ftpUploadOf(const ordered_json& settings, const ConfigValues& values);
    // The static export's folder: "converted-html" in the project folder, or in "convertHtml"."path"
    // (relative to the project folder) when that is set.
    static std::filesystem::path exportFolderOf(const ConfigValues& values);

private:
    class UploadHold;
    // "100", then `job` on the project's queue.
    void startDeployJob(const std::string& root, std::function<void()> job);
    void ftpJob(const ordered_json& settings);
    void s3Job(const s3::S3Credentials& keys, const std::string& bucket, const std::string& region);
    // An own-bucket upload ended: the oldest waiting job goes on (the relays name no upload).
    void releaseUploadHold();
    // The own-bucket upload's issue, "500" (main thread).
    void userUploadFailed(const std::string& error);
    void generalError(const std::string& text);

    Parts parts_;
    DeployService& service_;
    std::deque<std::shared_ptr<UploadHold>> uploadHolds_;  // oldest first (main thread)
};

}  // namespace vantrel
