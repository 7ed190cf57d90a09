#pragma once
// The status hub: every component that starts or finishes a piece of work hands a
// `StatusReport` to `update` on the main thread. The hub merges it into the issue list and the
// to-do list, decides the code shown, sets the tray icon, redraws the status strip, posts the
// five hub notices ("errors", "todos", "actualerrors", "actualtodos", "statusbar") and shows
// desktop notifications. It also keeps the activity log (the 49 newest lines, newest first).
// After each build pass's report it writes the number of listed issues to the system log.
//
// "actualerrors" and "actualtodos" carry the lists as immutable snapshots, made anew only when a
// list changed since the last one: a report that changed nothing posts the same snapshot again.
//
// The hub owns its lists; everything it touches outside itself goes through `StatusHubHost`, so
// the merge rules are tested without Qt, a bus or a clock of the wall.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Activity.h"
#include "core/CompileResult.h"
#include "core/ToDo.h"
#include "core/Json.h"
#include "core/StatusReport.h"

namespace vantrel {

// A text in grey with one part in blue (`RVAppDelegate::makeGreyAndBlue`).
struct StyledText {
    std::string text;
    size_t blueStart = 0, blueLength = 0;  // the first occurrence of the second text
    int red = 18, green = 169, blue = 224;
};

// A hub notice as posted: texts in `userInfo`, the lists as immutable snapshots.
struct HubNotice {
    std::string name;
    ordered_json userInfo = ordered_json::object();
    std::shared_ptr<const std::vector<CompileResult>> issues;  // "actualerrors"
    std::shared_ptr<const std::vector<ToDo>> todos;            // "actualtodos"
};

// Result of reloading the settings file for a "confRefresh" report.
struct SettingsReload {
    bool fileExists = false;  // no "vantrel.json" in the remembered folder: nothing was loaded
    std::string path;         // the file's path
    std::string error;        // empty on success
};

class StatusHubHost {
public:
    using Clock = std::chrono::system_clock;
    virtual ~StatusHubHost() = default;

    virtual Clock::time_point now() const = 0;
    virtual void postToMain(std::function<void()> task) = 0;
    virtual void setConfigDebug(bool on) = 0;
    virtual SettingsReload reloadSettings() = 0;
    virtual void setupEventListener() = 0;
    virtual void showNotification(const std::string& code, const std::string& message,
                                  const std::string& title, int priority) = 0;
    virtual void setStatusIcon(const std::string& imageName) = 0;
    virtual void updateStrip(const std::string& code, bool todosShowing, const std::string& percentage) = 0;
    virtual void stripTodoShowing(bool todosShowing) = 0;
    virtual void postNotice(const HubNotice& notice) = 0;
    virtual void setStatusText(const std::string& code) = 0;
    virtual void setTodoCount(const std::string& count) = 0;
    virtual bool mainWindowMiniaturised() const = 0;
    virtual void deminiaturiseMainWindow() = 0;
    // Change notice for the key "activities" (after the log changed on the main thread).
    virtual void activitiesChanged() = 0;
};

class StatusHub {
public:
    using Clock = std::chrono::system_clock;
    static constexpr size_t kActivityLimit = 49;
    static constexpr std::chrono::seconds kWarningLifetime{5};

    explicit StatusHub(StatusHubHost& host) : host_(host) {}

    // The merge (main thread). A report sent while another is being merged (for example by a
    // settings reload that restarts the servers) is merged right after it.
    void update(StatusReport report);

    void updateTable();
    // Appends one issue without a report (a failed server start) and posts the hub's notices;
    // during a merge the merge's own notices carry it.
    void appendIssue(CompileResult issue);
    void removeWarningErrors();
    void removeErrorsOfFile(const std::string& path);
    void removePermanentErrorsOfFile(const std::string& path);
    void removeToDosOfFile(const std::string& path);
    void removeCollectionErrors();

    // From any thread: the line is added on the main queue.
    void updateActivityLog(const std::string& text);

    // A project opens: the lists and the log start empty, without change notices.
    void resetLists();

    const std::vector<CompileResult>& compileErrors() const { return compileErrors_; }
    // Any thread: the issue list as the last "actualerrors" notice published it (empty before
    // the first).
    std::shared_ptr<const std::vector<CompileResult>> publishedIssues() const;
    const std::vector<ToDo>& todos() const { return todos_; }
    // Any thread: the log as one consistent value, newest first.
    std::shared_ptr<const std::vector<Activity>> activities() const;

    // The percentage as the strip shows it: a whole number, halves rounded to even.
    static std::string formatPercentage(double value);
    static std::string iconForCode(const std::string& code);

private:
    void merge(StatusReport& report);
    void notify();
    void postNotices(const std::string& code, const std::string& percentage);

    StatusHubHost& host_;
    std::vector<CompileResult> compileErrors_;
    std::vector<ToDo> todos_;
    bool todosShowing_ = false;
    bool merging_ = false;
    std::deque<StatusReport> pending_;
    mutable std::mutex activitiesGuard_;
    std::shared_ptr<const std::vector<Activity>> activities_ = std::make_shared<const std::vector<Activity>>();
    // Whether a list changed since its last published snapshot (a new one is made only then).
    bool issuesChanged_ = false;
    bool todosChanged_ = false;
    mutable std::mutex publishedGuard_;
    std::shared_ptr<const std::vector<CompileResult>> published_ = std::make_shared<const std::vector<CompileResult>>();
    std::shared_ptr<const std::vector<ToDo>> publishedTodos_ = std::make_shared<const std::vector<ToDo>>();
};

}  // namespace vantrel
