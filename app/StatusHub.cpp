/*
 * Merges status reports into an issue list and a to-do list and drives the host's icon, strip,
 * notices and notifications from the result. `StatusReport::fromJson` turns a loose JSON report
 * into typed fields, and `update` feeds reports one at a time into `merge`, queueing any that
 * arrive mid-merge. `merge` prunes and appends issues and to-dos, picks the shown code, then calls
 * `postNotices` and `updateTable`. The change flags tie the mutators to `postNotices`: a new
 * immutable snapshot is made only after a list changed. Snapshots and the activity log are swapped
 * as whole `shared_ptr` values under their mutexes, so other threads read a complete list.
 */
#include "app/StatusHub.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "core/LogLevel.h"
#include "core/Text.h"

namespace vantrel {
namespace {

// Only a boolean true or the exact text "YES" counts as yes; "yes", 1 or null all give false.
bool yes(const ordered_json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return v.is_string() && v.get<std::string>() == "YES";
}

// A non-array gives an empty list, and non-string items are dropped, so ["a", 3, "b"] gives {"a",
// "b"}.
std::vector<std::string> textList(const ordered_json& v) {
    std::vector<std::string> out;
    if (!v.is_array()) return out;
    for (const auto& item : v)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// Integers keep every digit (a status of 500 becomes "500"); only non-integers go through the
// six-significant-digit form.
std::string numberText(const ordered_json& v) {
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
    return text::generalText(v.get<double>(), 6);  // as "%g", with "." whatever the locale
}

}  // namespace

StatusReport StatusReport::fromJson(const ordered_json& report) {
    StatusReport r;
    // A non-object report yields a report with every field left at its default, which merges as a
    // report with no status.
    if (!report.is_object()) return r;
    if (auto it = report.find("status"); it != report.end()) {
        if (it->is_string()) r.status = it->get<std::string>();
        else if (it->is_number()) r.status = numberText(*it);
    }
    if (auto it = report.find("processedPaths"); it != report.end()) r.processedPaths = textList(*it);
    if (auto it = report.find("pathsToRemove"); it != report.end()) r.pathsToRemove = textList(*it);
    // A null percentage leaves it unset, so the strip shows "0"; any other non-number sets 0.0.
    if (auto it = report.find("percentage"); it != report.end() && !it->is_null())
        r.percentage = it->is_number() ? it->get<double>() : 0.0;
    if (auto it = report.find("confRefresh"); it != report.end()) r.confRefresh = yes(*it);
    if (auto it = report.find("rootFoldersUpdated"); it != report.end()) r.rootFoldersUpdated = yes(*it);
    if (auto it = report.find("tempDebug"); it != report.end()) {
        // tempDebug becomes -1, 0 or 1 from a boolean or from a number's sign: 2.5 gives 1, -3
        // gives -1, 0 gives 0.
        if (it->is_boolean()) r.tempDebug = it->get<bool>() ? 1 : 0;
        else if (it->is_number()) r.tempDebug = it->get<double>() < 0 ? -1 : (it->get<double>() != 0 ? 1 : 0);
    }
    if (auto s = json::stringAt(report, "serverError")) r.serverError = *s;
    if (auto it = report.find("compassChangedFullProcess"); it != report.end())
        r.compassChangedFullProcess = yes(*it);
    if (auto s = json::stringAt(report, "directory")) r.directory = *s;
    return r;
}

std::string StatusHub::formatPercentage(double value) {
    if (!std::isfinite(value)) return "0";
    double whole = std::nearbyint(value);  // the default rounding mode: halves to even
    if (whole == 0) return "0";            // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", whole);
    return buf;
}

std::string StatusHub::iconForCode(const std::string& code) {
    if (code == "500") return "status-vantrel-stop";
    if (code == "100") return "status-vantrel-busy";
    return "status-vantrel";
}

void StatusHub::update(StatusReport report) {
    // Re-entry from a host callback during a merge only queues the report, so the lists are never
    // changed under an ongoing merge.
    if (merging_) {
        pending_.push_back(std::move(report));
        return;
    }
    merging_ = true;
    merge(report);
    // Queued reports are drained in arrival order within this same call, including any queued
    // while draining.
    while (!pending_.empty()) {
        StatusReport next = std::move(pending_.front());
        pending_.pop_front();
        merge(next);
    }
    merging_ = false;
}

void StatusHub::merge(StatusReport& report) {
    // A report without status gets "(null)", which matches no special code below, so its lists are
    // still merged.
    std::string code = report.status ? *report.status : "(null)";
    std::vector<CompileResult> incoming = std::move(report.compileErrors);

    // Warnings age out at the start of every report, whatever its code.
    removeWarningErrors();

    // Any other tempDebug value, such as -1, leaves the host's debug setting as it is.
    if (report.tempDebug == 1) host_.setConfigDebug(true);
    else if (report.tempDebug == 0) host_.setConfigDebug(false);

    // Codes 101, 404, 503 and 210 leave both lists untouched but still refresh the icon, strip and
    // notices below; 500 notifies and still merges.
    bool mergeLists = true;
    if (code == "101") {
        host_.showNotification("100", "Copying files...", "", 0);
        mergeLists = false;
    } else if (code == "404") {
        host_.showNotification("500", report.serverError, "", 0);
        mergeLists = false;
    } else if (code == "503") {
        host_.showNotification("500", "The remote server returned an error: (401) Unauthorized.", "", 0);
        mergeLists = false;
    } else if (code == "210") {
        mergeLists = false;
    } else if (code == "500") {
        host_.showNotification("500", "Houston, we have a problem!", "", 0);
    }

    if (mergeLists) {
        if (report.confRefresh) {
            SettingsReload reload = host_.reloadSettings();
            if (reload.fileExists) {
                if (reload.error.empty()) {
                    if (report.rootFoldersUpdated) host_.setupEventListener();
                } else {
                    // A failed reload must not read as "Everything is a-okay!": file it as an issue.
                    CompileResult issue;
                    issue.filePath = reload.path;
                    issue.type = "Settings";
                    issue.exception = reload.error;
                    issue.created = host_.now();
                    incoming.push_back(std::move(issue));
                }
            }
        }
        // One pass over each list for all the handled files (the same as one removal per file).
        std::unordered_set<std::string_view> handled;
        handled.reserve(report.processedPaths.size() + report.pathsToRemove.size());
        for (const auto* list : {&report.processedPaths, &report.pathsToRemove})
            for (const auto& path : *list) handled.insert(path);
        if (!handled.empty())
            issuesChanged_ |= std::erase_if(compileErrors_, [&](const CompileResult& r) {
                return r.type != kResultPermanent && handled.count(r.filePath) > 0;
            });
        if (report.collectionsRun) removeCollectionErrors();
        issuesChanged_ |= !incoming.empty();
        // New issues are appended only after the removal, so a fresh result for a handled file is
        // not erased by the same report.
        for (auto& issue : incoming) compileErrors_.push_back(std::move(issue));
        if (!handled.empty())
            todosChanged_ |= std::erase_if(todos_, [&](const ToDo& t) { return handled.count(t.file) > 0; });
        todosChanged_ |= !report.todos.empty();
        for (const auto& todo : report.todos) todos_.push_back(ToDo{todo.file, todo.message, todo.custom});
        // Any listed issue turns the code into "500" (for example "200" with one issue shows the
        // stop icon), unless the pass is still busy with "100".
        if (!compileErrors_.empty() && code != "100") code = "500";
        // The list as the dashboard now shows it, after each build pass.
        if (!report.directory.empty())
            logDebug("issues listed: " + std::to_string(compileErrors_.size()) + " after the report for " +
                    report.directory);
    }

    // With no percentage in the report the strip and notice get "0".
    const std::string percentage = report.percentage ? formatPercentage(*report.percentage) : "0";

    // The icon name is computed now and captured by value; only the icon change itself runs on the
    // main queue.
    host_.postToMain([this, icon = iconForCode(code)] { host_.setStatusIcon(icon); });
    host_.updateStrip(code, todosShowing_, percentage);

    postNotices(code, percentage);
    host_.setStatusText(code);
    updateTable();
}

void StatusHub::postNotices(const std::string& code, const std::string& percentage) {
    HubNotice errors;
    errors.name = "errors";
    errors.userInfo["errors"] = std::to_string(compileErrors_.size());
    host_.postNotice(errors);
    HubNotice todos;
    todos.name = "todos";
    todos.userInfo["todos"] = std::to_string(todos_.size());
    host_.postNotice(todos);
    HubNotice actualErrors;
    actualErrors.name = "actualerrors";
    // A report that left a list as it was (a pass's "working" report, most reports of a pass that
    // changed no issue) publishes the last snapshot again: no copy of thousands of issues.
    if (issuesChanged_) {
        // The lock is needed because publishedIssues may read published_ from any thread while it
        // is replaced here.
        std::lock_guard lock(publishedGuard_);
        published_ = std::make_shared<const std::vector<CompileResult>>(compileErrors_);
        issuesChanged_ = false;
    }
    actualErrors.issues = publishedIssues();
    host_.postNotice(actualErrors);
    HubNotice actualTodos;
    actualTodos.name = "actualtodos";
    if (todosChanged_) {
        // publishedTodos_ is replaced without a lock, unlike published_.
        publishedTodos_ = std::make_shared<const std::vector<ToDo>>(todos_);
        todosChanged_ = false;
    }
    actualTodos.todos = publishedTodos_;
    host_.postNotice(actualTodos);
    HubNotice statusbar;
    statusbar.name = "statusbar";
    statusbar.userInfo["status"] = code;
    statusbar.userInfo["percentage"] = percentage;
    host_.postNotice(statusbar);
}

void StatusHub::appendIssue(CompileResult issue) {
    compileErrors_.push_back(std::move(issue));
    issuesChanged_ = true;
    // During a merge the issue is only listed; the merge's own postNotices publishes it, because
    // issuesChanged_ is now set.
    if (merging_) return;
    host_.postToMain([this] { host_.setStatusIcon(iconForCode("500")); });
    host_.updateStrip("500", todosShowing_, "0");
    postNotices("500", "0");
    host_.setStatusText("500");
    updateTable();
}

void StatusHub::updateTable() {
    todosShowing_ = !todos_.empty();
    host_.stripTodoShowing(todosShowing_);
    host_.setTodoCount(std::to_string(todos_.size()));
    if (!compileErrors_.empty() && host_.mainWindowMiniaturised()) host_.deminiaturiseMainWindow();
}

void StatusHub::removeWarningErrors() {
    const auto now = host_.now();
    issuesChanged_ |= std::erase_if(compileErrors_, [&](const CompileResult& r) {
        // Only warnings are aged here; errors, permanent and collection results stay.
        if (r.type != kResultWarning) return false;
        // A warning without a creation time cannot be aged: it goes at once.
        return !r.created || now - *r.created > kWarningLifetime;
    });
}

void StatusHub::removeErrorsOfFile(const std::string& path) {
    // A nonzero count from erase_if marks the list changed, so the next postNotices makes a new
    // snapshot.
    issuesChanged_ |= std::erase_if(compileErrors_,
                  [&](const CompileResult& r) { return r.filePath == path && r.type != kResultPermanent; });
}

void StatusHub::removePermanentErrorsOfFile(const std::string& path) {
    issuesChanged_ |= std::erase_if(compileErrors_,
                  [&](const CompileResult& r) { return r.filePath == path && r.type == kResultPermanent; });
}

void StatusHub::removeToDosOfFile(const std::string& path) {
    todosChanged_ |= std::erase_if(todos_, [&](const ToDo& t) { return t.file == path; });
}

void StatusHub::removeCollectionErrors() {
    issuesChanged_ |=
        std::erase_if(compileErrors_, [](const CompileResult& r) { return r.type == kResultCollection; }) > 0;
}

void StatusHub::updateActivityLog(const std::string& text) {
    // The text is captured by value, so the caller's string may be gone by the time the task runs
    // on the main queue.
    host_.postToMain([this, text] {
        // A new vector is built and swapped in whole, so holders of the old pointer keep an
        // unchanged log.
        auto next = std::make_shared<std::vector<Activity>>();
        {
            std::lock_guard lock(activitiesGuard_);
            next->reserve(activities_->size() + 1);
            next->push_back(Activity(text, host_.now()));
            next->insert(next->end(), activities_->begin(), activities_->end());
            // With 49 lines already logged, the new line goes first and the oldest one is dropped.
            if (next->size() > kActivityLimit) next->resize(kActivityLimit);
            activities_ = std::move(next);
        }
        host_.activitiesChanged();
    });
}

void StatusHub::resetLists() {
    compileErrors_ = {};
    todos_ = {};
    // The flags are cleared because the published snapshots below are already the empty lists, so
    // no copy is needed on the next notice.
    issuesChanged_ = todosChanged_ = false;
    publishedTodos_ = std::make_shared<const std::vector<ToDo>>();
    {
        std::lock_guard lock(publishedGuard_);
        published_ = std::make_shared<const std::vector<CompileResult>>();
    }
    std::lock_guard lock(activitiesGuard_);
    activities_ = std::make_shared<const std::vector<Activity>>();
}

std::shared_ptr<const std::vector<CompileResult>> StatusHub::publishedIssues() const {
    std::lock_guard lock(publishedGuard_);
    // Only the pointer is copied under the lock; the list itself is immutable and is shared with
    // the caller.
    return published_;
}

std::shared_ptr<const std::vector<Activity>> StatusHub::activities() const {
    std::lock_guard lock(activitiesGuard_);
    return activities_;
}

}  // namespace vantrel
