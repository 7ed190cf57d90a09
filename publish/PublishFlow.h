#pragma once
// Publishing the open project to the online service, from the Publish click to the completion,
// view online, and the download of a published project. The flow owns the publish's state: the
// busy flag (one publish at a time), the published id of the publish under way, the reply held
// while the many-files sheet is open, and the maker of the storage client. It reaches the online
// service through `PublishService` and reports to the screens and the hub through `PublishHost`;
// the wiring root (app/Wiring.h) adapts the service client and the delegate to them.
//
// Main thread, except the preparation and the download's storage loop, which run on a thread of
// the storage transfers (stopped and joined at quit); their reports, sheets, notifications and
// button changes reach the main thread in order.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Config.h"
#include "core/Json.h"
#include "core/StatusReport.h"
#include "publish/Publishing.h"

namespace vantrel {

class Analytics;
class Defaults;
class NotificationCenter;
class Opener;
class Sheets;
namespace s3 {
class S3;
struct S3Credentials;
}

// The online service's requests and the storage transfers the flow needs. Every reply and
// `checked` arrives on the main queue.
class PublishService {
public:
    // (reply parsed from the body, transport error, HTTP status): as the service client gives them.
    using Reply = std::function<void(std::optional<ordered_json>, std::optional<std::string>, std::optional<int>)>;
    using Checked = std::function<void(bool reachable)>;
    using Stop = std::shared_ptr<const std::atomic<bool>>;
    virtual ~PublishService() = default;
    // The publish request and the published project's storage lookup, behind the reachability
    // check (off the main thread, its waiting window shown meanwhile): `checked` first; only a
    // reachable service gets the request and calls `reply`.
    virtual void pushProject(const Config& config, Checked checked, Reply reply) = 0;
    virtual void downloadPublished(const std::string& projectId, Checked checked, Reply reply) = 0;
    virtual void completePushProject(const Config& config, Reply reply) = 0;
    virtual void getProductUrl(const std::string& publishedId, Reply reply) = 0;
    // Starts the storage upload of the staging folder; its progress and failure come back to
    // `PublishFlow::updateProgress` and `PublishFlow::uploadError`.
    virtual void uploadToS3(const publishing::PublishTarget& target, const std::filesystem::path& staging) = 0;
    // Runs `work` on a thread of the storage transfers; `stop` is set when they are asked to
    // stop at quit (the work hands it to its stores: the quit waits on no storage request).
    // False once they stopped: nothing runs.
    virtual bool startTransfer(const std::string& name, std::function<void(Stop stop)> work) = 0;
};

// What the flow reports to the screens and the hub, and where it records a confirmed id. Main
// thread, except `generalError` (any thread).
class PublishHost {
public:
    virtual ~PublishHost() = default;
    virtual void setPublishButtonEnabled(bool enabled) = 0;
    virtual void setProgress(float fraction) = 0;
    virtual void updateStatusBar(StatusReport report) = 0;
    virtual void removeErrorsOfFile(const std::string& path) = 0;
    virtual void generalError(const std::string& text) = 0;
    // Opens the publishing help page in the browser.
    virtual void openHelpPage() = 0;
    // Writes `id` under "publishedId" into the settings file of the project folder `folder`.
    virtual void recordPublishedId(const std::string& folder, const std::string& id) = 0;
};

class PublishFlow {
public:
    // What the flow borrows besides its two ports; each must outlive it.
    struct Parts {
        Config& config;
        Defaults& defaults;  // "workingDirectory" (the project folder), "amazonurl"
        Sheets& sheets;
        Analytics& analytics;
        NotificationCenter& notifications;  // "startDownloadProject", "endDownloadProject"
        Opener* opener;                     // null: view online opens nothing
        publishing::ViewRendererMaker& views;
    };
    PublishFlow(Parts parts, PublishService& service, PublishHost& host);
    PublishFlow(const PublishFlow&) = delete;
    PublishFlow& operator=(const PublishFlow&) = delete;

    // True from `doUpload` to the publish's end; a publish click meanwhile only logs a line.
    bool busy() const { return busy_; }
    // The published id of the publish under way ("" before the first reply).
    const std::string& tempPublishedId() const { return tempPublishedId_; }

    // ---- Starting a publish
    void uploadClick();
    void uploadWarning();
    void uploadWarningAdditional();
    void uploadWarningDidEnd(int returnCode);
    void doUpload();
    int countNewFilesSince(std::optional<std::chrono::system_clock::time_point> date);
    // The publish reply carried through the many-files sheet.
    struct Context {
        std::optional<ordered_json> response;
        std::optional<std::string> error;
        std::optional<int> httpResponse;  // the status
    };
    void manyFilesWarning(Context context);
    void manyFilesWarningDidEnd(int returnCode);
    void disableUpload();
    void enableUpload();

    // ---- Preparation, progress and completion
    void proceedWithUpload(std::optional<ordered_json> reply, std::optional<std::string> error,
                           std::optional<int> httpResponse);
    void updateProgress(float fraction);
    void updateButton();
    void uploadError(const std::string& error);

    // ---- View online and the download of a published project
    void worldClick();
    void connectionWarning();
    // Downloads a published project into an empty folder; posts "startDownloadProject" and
    // "endDownloadProject".
    void tryDownload(const std::string& projectId, const std::string& folder);

    // The storage client of publishing and downloads, from the reply's credentials; tests
    // replace it.
    using StorageMaker = std::function<std::unique_ptr<s3::S3>(const s3::S3Credentials&)>;
    void setStorageMaker(StorageMaker maker) { storageMaker_ = std::move(maker); }

private:
    std::optional<std::string> workingDirectory() const;
    std::unique_ptr<s3::S3> storageFor(const s3::S3Credentials& credentials) const;
    void showWarning(std::string message, std::string informative, std::vector<std::string> buttons,
                     void (PublishFlow::*onEnd)(int));
    void publishIssue(const std::string& message, const std::string& event, bool help);
    void endPublish();
    void publishReplied(std::optional<ordered_json> reply, std::optional<std::string> error, std::optional<int> http);
    void completionReplied(std::optional<ordered_json> reply, std::optional<std::string> error,
                           std::optional<int> http);
    void downloadReplied(std::optional<ordered_json> reply, std::optional<std::string> error, std::optional<int> http,
                         const std::string& folder);

    Parts parts_;
    PublishService& service_;
    PublishHost& host_;
    bool busy_ = false;
    std::string tempPublishedId_;
    // The files as the running push's preparation saw them, kept for the published id once the
    // push is done (main thread).
    std::optional<publishing::PushRecord> preparedRecord_;
    std::optional<Context> context_;  // held while the many-files sheet is open
    StorageMaker storageMaker_;
};

}  // namespace vantrel
