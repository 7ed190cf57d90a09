#pragma once
// What the project watcher reaches on the application's side: the main thread, the status bar,
// the missing-settings path, desktop notifications, the warning sheet, the activity log, the
// preview server's document root, the collections runner and the Sass globbing engine with its
// shared table, the Compass settings file, the settings file's writer and migration, and the
// hub's issue list. The application implements it once; tests implement it as a recorder.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CompileResult.h"
#include "core/DraventopParser.h"
#include "core/Json.h"
#include "core/StatusReport.h"

namespace vantrel {

struct ConfigValues;

class WatcherHost {
public:
    virtual ~WatcherHost() = default;

    // Runs `task` on the main thread later; any thread, never waits.
    virtual void postToMain(std::function<void()> task) = 0;
    // Main thread.
    virtual void updateStatusBar(StatusReport report) = 0;
    virtual void configMissing() = 0;
    virtual void showNotification(const std::string& code, const std::string& message, const std::string& title,
                                  int priority) = 0;
    // The preview server's document root; empty: the settings' project folder. Any thread.
    virtual std::string documentRoot() const = 0;
    // Runs the collections runner (root, root + template folder, ignored folders joined with ",").
    // The pass thread.
    virtual std::vector<CompileResult> runCollections(const std::string& root, const std::string& with,
                                                      const std::string& ignores) = 0;
    // The warning sheet (`RVAppDelegate::generalError`). Any thread; never waits.
    virtual void generalError(const std::string& text) = 0;
    // One line for the activity log (`RVAppDelegate::updateActivityLog`). Any thread; never waits.
    virtual void updateActivityLog(const std::string& text) = 0;
    // Expands the glob imports of Sass sources. The pass thread.
    virtual GlobExpander& globbingEngine() = 0;
    // The shared Sass globbing table (`RVAppDelegate::globbingFiles`), as one value. Any thread.
    virtual ordered_json globbingFiles() const = 0;
    // Makes the project's Compass settings file ".compass/config.rb" from the settings' root and
    // debug flag: "true" when a settings file of the project was taken over, "false" when the
    // default was written, "" otherwise. The pass thread.
    virtual std::string compassConfigCreate(const ConfigValues& config) = 0;
    // Tells the user that the Compass settings file was made (`created`: the default was
    // written; else one was taken over). Any thread; never waits.
    virtual void compassCreated(bool created) = 0;
    // Sets one key of the settings file `file` (the first key that matches ignoring case keeps
    // its spelling); a file that is missing, does not parse or holds no object is left alone
    // (false). The pass thread.
    virtual bool setSettingsKey(const std::filesystem::path& file, std::string_view key, ordered_json value) = 0;
    // Brings the folder's "vantrel.json" written by older versions up to date, in place. The
    // pass thread.
    virtual void fixTheConfig(const std::filesystem::path& folder) = 0;
    // The hub's issue list as it last published it: an immutable snapshot. Any thread; never
    // waits for the main thread.
    virtual std::shared_ptr<const std::vector<CompileResult>> compileErrors() const = 0;
    // Told the name of every phase of a pass as it starts, in order (the pass thread).
    virtual void phaseStarted(const std::string& name) { (void)name; }
};

}  // namespace vantrel
