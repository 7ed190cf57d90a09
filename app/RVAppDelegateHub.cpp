// The status hub's operations on the delegate: forwards to the hub (with the log lines of what it
// receives), desktop notifications and the warning sheet.
#include <filesystem>

#include "app/RVAppDelegate.h"
#include "app/Shell.h"
#include "core/Log.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/ReportLines.h"
#include "platform/DesktopNotifier.h"
#include "platform/MainQueue.h"
#include "platform/Sheets.h"

namespace vantrel {

namespace {

// Reduces each compile error to its type, filePath and exception; a missing status becomes JSON
// null, and "percentage" is present only when the report carries one.
ordered_json reportJson(const StatusReport& report) {
    ordered_json issues = ordered_json::array();
    for (const auto& issue : report.compileErrors)
        issues.push_back({{"type", issue.type}, {"filePath", issue.filePath}, {"exception", issue.exception}});
    ordered_json json = {{"status", report.status ? ordered_json(*report.status) : ordered_json()},
                         {"compileErrors", std::move(issues)},
                         {"processedPaths", report.processedPaths}};
    if (report.percentage) json["percentage"] = *report.percentage;
    return json;
}

}  // namespace

// Every observer gets the userInfo JSON of each "statusreport" notice, which is the reportJson
// form of the report.
Observation RVAppDelegate::observeReports(std::function<void(const ordered_json&)> observer) {
    return keyNotices_.addObserver("statusreport",
                                   [observer = std::move(observer)](const Notification& n) { observer(n.userInfo); });
}

// Every issue and to-do a report brings is logged, whoever sent it (passes, the Compass notice,
// process warnings), before the hub merges it.
void RVAppDelegate::updateStatusBar(StatusReport report) {
    for (const auto& issue : report.compileErrors) logLine(reportLines::issueLogLine(issue));
    for (const auto& todo : report.todos) logLine(reportLines::todoLogLine(todo));
    // The JSON is built only when someone observes, and it is posted before the hub merges, so
    // observers see the report as sent and not the merged state.
    if (keyNotices_.observerCount("statusreport") > 0) keyNotices_.post("statusreport", reportJson(report));
    // The report is moved into the hub last: it is empty afterwards, so nothing after this line
    // may read it.
    hub_->update(std::move(report));
}
void RVAppDelegate::updateTable() { hub_->updateTable(); }
void RVAppDelegate::removeWarningErrors() { hub_->removeWarningErrors(); }
void RVAppDelegate::removeErrorsOfFile(const std::string& path) { hub_->removeErrorsOfFile(path); }
void RVAppDelegate::removePermanentErrorsOfFile(const std::string& path) { hub_->removePermanentErrorsOfFile(path); }
void RVAppDelegate::removeToDosOfFile(const std::string& path) { hub_->removeToDosOfFile(path); }
void RVAppDelegate::removeCollectionErrors() { hub_->removeCollectionErrors(); }
// Any thread: the line is logged at once and added to the log on the main queue.
void RVAppDelegate::updateActivityLog(const std::string& text) {
    // Line breaks and carriage returns become spaces only in the logged copy, so each entry stays
    // on one log line; the hub gets the original text.
    std::string line = "activity: " + text;
    for (auto& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    logLine(line);
    hub_->updateActivityLog(text);
}

bool RVAppDelegate::isCollectionProject() const {
    auto root = config().snapshot()->root;
    if (!root) return false;
    std::error_code ec;
    // The error_code overload makes an unreadable path count as "not a collection project" instead
    // of throwing.
    return std::filesystem::exists(std::filesystem::path(*root) / "collections", ec);
}

RVAppDelegate::StyledText RVAppDelegate::makeGreyAndBlue(const std::string& grey, const std::string& blue) {
    StyledText t;
    t.text = grey + blue;
    // The blue range is the first match of blue in the joined text, which can fall inside the grey
    // part: grey "ab" and blue "b" give "abb", where find returns 1, not 2. An empty blue leaves
    // the range at its defaults.
    const auto at = blue.empty() ? std::string::npos : t.text.find(blue);
    if (at != std::string::npos) {
        t.blueStart = at;
        t.blueLength = blue.size();
    }
    return t;
}

void RVAppDelegate::showNotification(const std::string& code, const std::string& message, const std::string& title,
                                     int priority) {
    // Off the main thread, the call is queued again with copies of its arguments and returns; the
    // work itself runs only on the main thread.
    if (!MainQueue::isMainThread()) {
        post([this, code, message, title, priority] { showNotification(code, message, title, priority); });
        return;
    }
    if (!shell_.notifier) return;
    // "100" gets the unsure icon and "500" the sad one; any other code, including an empty one,
    // gets the happy icon. An icon file that does not exist is dropped, so the notice goes out
    // without an icon.
    const char* icon = code == "100" ? "unsure-alert" : code == "500" ? "sad-alert" : "happy-alert";
    std::string iconPath = imagePath(icon);
    std::error_code ec;
    if (!std::filesystem::exists(iconPath, ec)) iconPath.clear();
    // An empty title becomes "Vantrel", and any priority other than 1 is sent as 0.
    shell_.notifier->notify({title.empty() ? "Vantrel" : title, message, iconPath, priority == 1 ? 1 : 0});
}

void RVAppDelegate::notificationClicked() {
    shell_.shell->bringMainWindowToFront();
}

void RVAppDelegate::notifyClicked() { shell_.shell->bringMainWindowToFront(); }

// created true means a fresh settings file was made; false means the settings were copied from an
// existing Compass file. Either way the text is filed as a warning.
void RVAppDelegate::compassCreated(bool created) {
    CompileResult r;
    r.filePath = "Compass";
    r.title = "Compass: Important!";
    const auto root = config().snapshot()->root.value_or("");
    r.clickThruFilePath = (std::filesystem::path(root) / ".compass/config.rb").string();
    r.type = kResultWarning;
    // Uses the shell's timer clock when there is one, and falls back to the system clock
    // otherwise.
    r.created = shell_.timers ? shell_.timers->now() : std::chrono::system_clock::now();
    r.exception = created
                      ? "A Compass settings file has been created and added to the root of the project "
                        "\".compass/config.rb\". Please open the file and update the file paths to match your "
                        "project structure."
                      : "A Compass settings file has been created for Vantrel and added to the root of the project "
                        "\".compass/config.rb\". I detected you had a \"compass settings\" in the root and copied "
                        "the settings over, please open and adjust as required.";
    StatusReport report;
    report.status = "500";
    report.compileErrors.push_back(std::move(r));
    report.processedPaths = {"Compass"};
    // Goes through updateStatusBar, so the warning is logged and shown to observers like any other
    // report, with status "500".
    updateStatusBar(std::move(report));
}

void RVAppDelegate::generalError(const std::string& text) {
    // Like showNotification, it queues itself onto the main thread when called from elsewhere.
    if (!MainQueue::isMainThread()) {
        post([this, text] { generalError(text); });
        return;
    }
    showWarning("Warning!", text, {"OK"}, &RVAppDelegate::generalErrorDidEnd);
}

void RVAppDelegate::alertDidEndStayOpen(int returnCode) {
    // Only the first button clears the other views and returns to the drop view; any other return
    // leaves the screen as it is.
    if (returnCode != kAlertFirstButtonReturn) return;
    removeAllOtherViews();
    goToDropView();
}

}  // namespace vantrel
