/*
 * Provides a SettingsHost whose operations do no real work: each one only passes a short
 * description of the feature to Unbuilt::note. Builds without the preview server, watcher and
 * shell can use it.
 */
#include "app/SettingsHost.h"

#include "platform/Unbuilt.h"

namespace vantrel {
namespace {
class UnbuiltSettingsHost final : public SettingsHost {
public:
    void startUpHttpServers() override { Unbuilt::note("starting the preview server"); }
    // This still returns "localhost", the same fallback readAll uses, so callers always get a
    // usable host name.
    std::string getHostname() override {
        Unbuilt::note("choosing the preview host name");
        return "localhost";
    }
    void instantiateHttpServerAndFileWatcher() override { Unbuilt::note("starting the preview server"); }
    void stopWatching() override { Unbuilt::note("watching the project folder"); }
    void dropBrowserstackEngine() override {}  // no BrowserStack engine exists to drop
    void goToSafeDialog() override { Unbuilt::note("the simple-mode setup dialog"); }
    void goToWorkingView() override { Unbuilt::note("the project dashboard"); }
    void startThingsUp() override { Unbuilt::note("opening a project"); }
    void setProjectTitle(const std::string&) override { Unbuilt::note("the window's project title"); }
    void noteRecentDocument(const std::filesystem::path&) override { Unbuilt::note("recent documents"); }
    void quit() override { Unbuilt::note("quitting from a sheet"); }
};
}  // namespace

// A function-local static gives one instance for the whole run. It is built on the first call, and
// C++11 makes that initialisation thread-safe.
SettingsHost& unbuiltSettingsHost() {
    static UnbuiltSettingsHost host;
    return host;
}

}  // namespace vantrel
