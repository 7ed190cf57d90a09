/*
 * Drives a publish from the click to the completion: a confirmation sheet, the service's publish
 * request, an optional many-files sheet, a preparation on a transfer thread that stages files into
 * a temporary folder, the storage upload, and a completion request that keeps the published id and
 * the push record. `busy_` is set in `doUpload` and cleared by `endPublish`, `completionReplied`
 * or `uploadError`, so only one publish runs at a time. The transfer thread reaches the host and
 * `preparedRecord_` only through posts to the main queue, which keeps their order. View online and
 * the download of a published project use the same service and storage maker.
 */
#include "publish/PublishFlow.h"

#include <cstdio>

#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/Analytics.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Opener.h"
#include "platform/Sheets.h"
#include "platform/StateFile.h"
#include "platform/s3/S3.h"
#include "publish/HtmlEngine.h"
#include "publish/PublishedDownload.h"

namespace vantrel {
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

// One log line of what a preparation staged and how long each stage took (benchmarks read it:
// seconds with "." whatever the locale).
std::string preparationLine(const publishing::PublishPreparation& p) {
    const auto& t = p.times;
    const auto s = [](double seconds) { return text::fixedText(seconds, 3); };
    return "publish: " + std::to_string(p.stagedFiles.size()) + " files staged in " + s(t.total()) + " s (clearing " +
           s(t.clearing) + ", listing " + s(t.listing) + ", walk " + s(t.walk) + ", renders " + s(t.renders) +
           " for " + std::to_string(t.views) + " views, collections " + s(t.collections) + ", pruning " +
           s(t.pruning) + " for " + std::to_string(p.deletedKeys.size()) + " keys, copies " + s(t.copies) +
           ", archive " + s(t.archive) + ", rewriting " + s(t.rewriting) + " for " + std::to_string(t.texts) +
           " texts)";
}

bool isWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

void post(std::function<void()> task) { MainQueue::post(std::move(task)); }

// Where the files of the last push of a published id made from here are recorded.
std::filesystem::path pushRecordFile(const std::string& id) { return AppFolders::support() / "pushes" / (id + ".json"); }

// The record is a state file of the program: one that cannot be read is kept aside, never
// overwritten as it is (platform/StateFile.h).
std::optional<publishing::PushRecord> readPushRecord(const std::string& id) {
    // The validator parses the record once to accept it, and the record is parsed again below; a
    // file that fails the check gives none.
    const auto value = state_file::read(
        pushRecordFile(id), "publish",
        [](const ordered_json& read) { return publishing::pushRecordFrom(read).has_value(); },
        "the dates alone tell what changed");
    // None, whether the record is missing or unreadable, means the preparation runs with no last
    // push to compare with.
    return value ? publishing::pushRecordFrom(*value) : std::nullopt;
}

}  // namespace

PublishFlow::PublishFlow(Parts parts, PublishService& service, PublishHost& host)
    : parts_(std::move(parts)), service_(service), host_(host) {}

std::optional<std::string> PublishFlow::workingDirectory() const {
    auto folder = parts_.defaults.string("workingDirectory");
    // An empty "workingDirectory" counts as no folder, so `countNewFilesSince` gives 0 and the
    // preparation keeps the configuration's own root.
    if (folder && folder->empty()) return std::nullopt;
    return folder;
}

void PublishFlow::showWarning(std::string message, std::string informative, std::vector<std::string> buttons,
                              void (PublishFlow::*onEnd)(int)) {
    Sheet sheet;
    sheet.messageText = std::move(message);
    sheet.informativeText = std::move(informative);
    sheet.buttons = std::move(buttons);
    // The sheet holds `this`; a null `onEnd`, as in `connectionWarning`, only closes it.
    sheet.onEnd = [this, onEnd](int code) {
        if (onEnd) (this->*onEnd)(code);
    };
    parts_.sheets.show(std::move(sheet));
}

// ---- Starting a publish ---------------------------------------------------------------------

void PublishFlow::uploadClick() {
    if (busy_) {
        logLine("a publish is already under way");
        return;
    }
    // A project that already has a published id gets the shorter text without the 10mb note; both
    // sheets end in `uploadWarningDidEnd`.
    if (parts_.config.snapshot()->publishedId) uploadWarningAdditional();
    else uploadWarning();
}

void PublishFlow::uploadWarning() {
    showWarning("Confirm publish", kFirstPublishText, {"OK", "Cancel"}, &PublishFlow::uploadWarningDidEnd);
}

void PublishFlow::uploadWarningAdditional() {
    showWarning("Confirm publish", kRepeatPublishText, {"OK", "Cancel"}, &PublishFlow::uploadWarningDidEnd);
}

void PublishFlow::uploadWarningDidEnd(int returnCode) {
    // Only the first button ("OK") starts the publish; Cancel or any other code leaves the button
    // and `busy_` as they were.
    if (returnCode == kAlertFirstButtonReturn) doUpload();
}

void PublishFlow::disableUpload() { host_.setPublishButtonEnabled(false); }

void PublishFlow::enableUpload() { host_.setPublishButtonEnabled(true); }

// Called on the main thread (callers post it); the status report is posted once more, so it lands
// after any reports queued before it, while the help page opens at once.
void PublishFlow::publishIssue(const std::string& message, const std::string& event, bool help) {
    CompileResult result;
    result.filePath = kPublishLabel;
    result.exception = message;
    parts_.analytics.track(event, {{"Error", message}});
    StatusReport report;
    report.status = "500";
    report.compileErrors = {result};
    report.processedPaths = {kPublishLabel};
    post([this, report = std::move(report)]() mutable { host_.updateStatusBar(std::move(report)); });
    if (help) host_.openHelpPage();
}

// The publish ended without an upload to wait for: the button again, and the next may start.
void PublishFlow::endPublish() {
    // Posted rather than done directly, so the button and `busy_` change only after every report
    // posted before it has reached the main thread.
    post([this] {
        enableUpload();
        busy_ = false;
    });
}

void PublishFlow::doUpload() {
    // A second confirmed sheet while a publish is under way does nothing here.
    if (busy_) return;
    busy_ = true;
    disableUpload();
    // The check runs on the request's worker; its answer arrives here before the reply.
    service_.pushProject(
        parts_.config,
        [this](bool reachable) {
            // On an unreachable service, the issue and the end are posted in that order, and no
            // reply follows.
            if (!reachable) {
                post([this] { publishIssue("Publish issue: could not connect to server", "Publish Error", false); });
                endPublish();
                return;
            }
            host_.updateStatusBar(StatusReport{.status = "100"});
        },
        [this](auto reply, auto error, auto http) { publishReplied(std::move(reply), std::move(error), http); });
}

int PublishFlow::countNewFilesSince(std::optional<std::chrono::system_clock::time_point> date) {
    auto folder = workingDirectory();
    if (!folder) return 0;
    return publishing::countNewFilesSince(*folder, date, parts_.config.snapshot()->ignoreDirs);
}

void PublishFlow::publishReplied(std::optional<ordered_json> reply, std::optional<std::string> error,
                                 std::optional<int> http) {
    std::optional<Utilities::Date> lastPush;
    // Only a non-empty "LastPushDateTime" string gives a date; otherwise the count runs with none.
    if (reply)
        if (auto text = json::stringAt(*reply, "LastPushDateTime"); text && !text->empty())
            lastPush = Utilities::dateFromJsonDate(*text);
    // The files are counted before the reply is looked at.
    if (countNewFilesSince(lastPush) > 249) {
        manyFilesWarning({std::move(reply), std::move(error), http});
        return;
    }
    proceedWithUpload(std::move(reply), std::move(error), http);
}

void PublishFlow::manyFilesWarning(Context context) {
    context_ = std::move(context);
    showWarning("Confirm publish", kManyFilesText, {"OK", "Cancel"}, &PublishFlow::manyFilesWarningDidEnd);
}

void PublishFlow::manyFilesWarningDidEnd(int returnCode) {
    // A moved-from optional still holds a value, so the reset is needed for a later end to find no
    // context.
    std::optional<Context> context = std::move(context_);
    context_.reset();
    if (returnCode == kAlertFirstButtonReturn && context) {
        proceedWithUpload(std::move(context->response), std::move(context->error), context->httpResponse);
        return;
    }
    // Cancel on the many-files sheet reports "200" and ends the publish without an upload.
    post([this] { host_.updateStatusBar(StatusReport{.status = "200"}); });
    endPublish();
}

// ---- Preparation --------------------------------------------------------------------------

std::unique_ptr<s3::S3> PublishFlow::storageFor(const s3::S3Credentials& credentials) const {
    if (storageMaker_) return storageMaker_(credentials);
    return std::make_unique<s3::S3Client>(credentials, "");
}

void PublishFlow::proceedWithUpload(std::optional<ordered_json> reply, std::optional<std::string> error,
                                    std::optional<int> http) {
    // Each failure below posts the issue with the help page, then ends the publish, so the button
    // comes back.
    auto fail = [&](const std::string& message) {
        post([this, message] { publishIssue(message, "Publish Error", true); });
        endPublish();
    };
    auto message = [&] { return reply ? json::stringAt(*reply, "Message").value_or("") : std::string(); };
    // Checked in order: the reply must be a non-empty JSON object, then there must be no transport
    // error, then the status must be 200 (a missing status also fails), then `readPublishReply`
    // must accept it.
    if (!reply || (reply->is_object() && reply->empty()) || !reply->is_object()) return fail("Publish issue");
    if (error) return fail("Publish issue: " + message());
    if (http != 200) return fail("Publish issue: " + message());
    auto read = publishing::readPublishReply(*reply, parts_.config.snapshot()->publishedId);
    // The variant holds either the reason shown to the user or the target to publish to.
    if (auto* why = std::get_if<std::string>(&read)) return fail(*why);
    const publishing::PublishTarget& target = std::get<publishing::PublishTarget>(read);
    auto temporary = AppFolders::temporary();
    if (!temporary) return fail("Publish issue: no temporary folder");

    host_.removeErrorsOfFile(kPublishLabel);
    // "103" and "104" are queued one after the other, so the status bar shows them in that order.
    post([this] { host_.updateStatusBar(StatusReport{.status = "103"}); });
    post([this] { host_.updateStatusBar(StatusReport{.status = "104"}); });
    parts_.defaults.setString("amazonurl", target.amazonUrl);
    // Kept for `updateProgress` and `completionReplied`, which store it as the published id once
    // the upload is done.
    tempPublishedId_ = target.id;

    publishing::PreparationInput input;
    input.config = *parts_.config.snapshot();
    if (auto folder = workingDirectory()) input.config.root = *folder;
    input.target = target;
    // Each published id stages into its own folder under the temporary folder.
    input.staging = *temporary / target.id;
    input.placeholderBase = kPlaceholderBaseUrl;
    // The record of the last push of this same id from this machine, if any, lets the preparation
    // compare with the files sent then.
    input.lastPushed = readPushRecord(target.id);
    // Cleared so that the record of an earlier push can never be saved for this one.
    preparedRecord_.reset();
    // `input` is copied into the work, which runs on a transfer thread; `parts_` and
    // `storageMaker_` are read there as well.
    const bool started = service_.startTransfer("publish prepare", [this, input](PublishService::Stop stop) {
        auto storage = storageFor(s3::S3Credentials(input.target.accessKey, input.target.secretKey, input.target.token));
        // The storage client gives up its requests once `stop` is set, so a quit does not wait on
        // it.
        storage->stopWhen(stop);
        std::unique_ptr<publishing::ViewRenderer> views = parts_.views.makeViews(input.config);
        publishing::PublishPreparation preparation(*storage, *views, [stop] { return stop->load(); });
        const publishing::Prepared outcome = preparation.run(input);
        // A stopped preparation posts nothing at all, neither a report nor `endPublish`.
        if (outcome == publishing::Prepared::Stopped || stop->load()) return;
        logLine(preparationLine(preparation));
        // Posted before the upload starts, so the main thread holds the record by the time
        // `completionReplied` runs.
        post([this, seen = std::move(preparation.seen)]() mutable { preparedRecord_ = std::move(seen); });
        // When nothing changed, there is no upload: "210" is reported and the publish ends.
        if (outcome == publishing::Prepared::NothingToDo) {
            post([this] { host_.updateStatusBar(StatusReport{.status = "210"}); });
            endPublish();
            return;
        }
        // The upload is started from the main thread, with the target and folder copied into the
        // task.
        post([this, target = input.target, staging = input.staging] { service_.uploadToS3(target, staging); });
    });
    if (!started) endPublish();
}

// ---- Progress and completion ----------------------------------------------------------------

void PublishFlow::updateProgress(float fraction) {
    // Only exactly 1.0 counts as done; any other fraction is progress.
    if (fraction != 1.0f) {
        StatusReport report = StatusReport{.status = "105"};
        // The percentage is worked out in float, then widened, so 0.25 gives 25.0.
        report.percentage = static_cast<double>(static_cast<float>(fraction * 100.0f));
        host_.updateStatusBar(std::move(report));
    } else {
        // Set before the completion request, so the configuration handed to it already holds this
        // push's id.
        parts_.config.setPublishedId(tempPublishedId_);
        service_.completePushProject(parts_.config, [this](auto reply, auto error, auto http) {
            completionReplied(std::move(reply), std::move(error), http);
        });
    }
    // The progress bar follows every call, 1.0 included.
    host_.setProgress(fraction);
}

void PublishFlow::completionReplied(std::optional<ordered_json> reply, std::optional<std::string> error,
                                    std::optional<int> http) {
    // Cleared first, on every completion reply, whatever it says.
    busy_ = false;
    if (error) {
        post([this, e = *error] { publishIssue("Publish issue: " + e, "Publish End Error", false); });
        return;
    }
    if (http != 200) {
        const std::string message = reply ? json::stringAt(*reply, "Message").value_or("") : "";
        // A refused completion shows the service's "Message" and opens the help page, whereas a
        // transport error above does not.
        post([this, message] { publishIssue("Publish issue: " + message, "Publish End Error", true); });
        return;
    }
    // The "201" report, the button and the saved record reach the main thread in this order.
    post([this] { host_.updateStatusBar(StatusReport{.status = "201"}); });
    post([this] { updateButton(); });
    post([this] {
        const std::string id = tempPublishedId_;
        // The files as this push sent them: the next push compares with them.
        if (preparedRecord_ && publishing::isSafeProjectId(id)) {
            const auto file = pushRecordFile(id);
            std::string error;
            // A record that cannot be written is only logged; the publish still counts as done.
            if (!state_file::write(file, publishing::pushRecordText(*preparedRecord_), &error))
                logLine("publish: the record of this push was not kept: " + error);
        }
        preparedRecord_.reset();
        parts_.config.setPublishedId(id);
        parts_.analytics.track("Published", {{"Publish Id", id}});
        // The id is also written into the project folder's settings when a working folder is
        // known.
        if (auto folder = workingDirectory()) host_.recordPublishedId(*folder, id);
    });
}

void PublishFlow::updateButton() {
    // The button comes back through the queue, while the progress bar resets at once.
    post([this] { enableUpload(); });
    host_.setProgress(0);
}

void PublishFlow::uploadError(const std::string& error) {
    // The issue, the button and `busy_` all change in one main-thread task.
    post([this, error] {
        publishIssue("Publish error - upload failed: " + error, "Publish Error upload failed", false);
        enableUpload();
        busy_ = false;
    });
}

// ---- View online --------------------------------------------------------------------------

void PublishFlow::worldClick() {
    const std::string id = parts_.config.snapshot()->publishedId.value_or("");
    // With no published id there is nothing to view, and no sheet is shown.
    if (id.empty()) return;
    service_.getProductUrl(id, [this, id](auto reply, auto error, auto http) {
        if (error || http != 200) {
            connectionWarning();
            return;
        }
        auto message = reply ? json::stringAt(*reply, "Message") : std::nullopt;
        // A reply without a "Message" ends quietly, while a message that is not an http(s) address
        // shows the connection sheet.
        if (!message) return;
        if (!isWebAddress(*message)) {
            connectionWarning();
            return;
        }
        parts_.analytics.track("View Online", {{"Project Url", *message}, {"Published Id", id}});
        // With no opener, the event is tracked but nothing opens.
        if (parts_.opener) parts_.opener->openUrl(*message);
    });
}

void PublishFlow::connectionWarning() {
    showWarning("Error connecting to service", kConnectionText, {"OK"}, nullptr);
}

// ---- Download of a published project ----------------------------------------------------------

void PublishFlow::tryDownload(const std::string& projectId, const std::string& folder) {
    service_.downloadPublished(
        projectId,
        [this](bool reachable) {
            if (!reachable) {
                // "startDownloadProject" was never posted on this path, so only the error is shown
                // and no end notification is sent.
                post([this] { host_.generalError(kDownloadFailed); });
                return;
            }
            parts_.notifications.post("startDownloadProject");
        },
        [this, folder](auto reply, auto error, auto http) {
            downloadReplied(std::move(reply), std::move(error), http, folder);
        });
}

void PublishFlow::downloadReplied(std::optional<ordered_json> reply, std::optional<std::string> error,
                                  std::optional<int> http, const std::string& folder) {
    // The end notification goes before the error, so the screens leave their download state first.
    auto fail = [this] {
        post([this] {
            parts_.notifications.post("endDownloadProject");
            host_.generalError(kDownloadFailed);
        });
    };
    std::optional<publishing::PublishedStorage> place;
    // A transport error skips reading the reply; `readDownloadReply` gives none for a reply it
    // cannot use.
    if (!error) place = publishing::readDownloadReply(reply, http);
    if (!place) return fail();
    const bool started = service_.startTransfer("publish download", [this, place = *place, folder](PublishService::Stop stop) {
        auto storage = storageFor(s3::S3Credentials(place.access, place.secret, place.token));
        storage->stopWhen(stop);
        const auto outcome = publishing::downloadPublished(*storage, place, folder, [stop] { return stop->load(); });
        // A stopped download posts nothing, not even "endDownloadProject".
        if (outcome == publishing::Downloaded::Stopped) return;
        // Success and failure both post the end notification; only a failure adds the error.
        post([this, failed = outcome == publishing::Downloaded::Failed] {
            parts_.notifications.post("endDownloadProject");
            if (failed) host_.generalError(kDownloadFailed);
        });
    });
    // When the transfers have already stopped, the work never runs, so the end and the error are
    // posted here instead.
    if (!started) fail();
}

}  // namespace vantrel
