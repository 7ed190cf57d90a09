#pragma once
// What loading and writing the settings need of the rest of the application: operations of the
// delegate that the shell, the preview server and the file watcher provide. The settings code
// calls only these; the delegate is the application's, tests give a recording double.
#include <filesystem>
#include <string>

namespace vantrel {

class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    // Preview server and watcher.
    virtual void startUpHttpServers() = 0;                   // restart servers and tool processes
    virtual std::string getHostname() = 0;                   // the machine's host choice
    virtual void instantiateHttpServerAndFileWatcher() = 0;  // (re)start serving and watching
    virtual void stopWatching() = 0;
    virtual void dropBrowserstackEngine() = 0;  // stop and drop it when one exists

    // Shell.
    virtual void goToSafeDialog() = 0;  // the simple-mode setup dialog
    virtual void goToWorkingView() = 0;  // the project dashboard
    virtual void startThingsUp() = 0;    // open the remembered project
    virtual void setProjectTitle(const std::string& title) = 0;
    virtual void noteRecentDocument(const std::filesystem::path& folder) = 0;
    virtual void quit() = 0;
};

}  // namespace vantrel
