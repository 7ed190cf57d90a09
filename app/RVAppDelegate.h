#pragma once
// The application delegate: lives for the whole run and owns the open project's shared state.
// Its operations are grouped below under the subsystem that defines them; each group's bodies
// live in that subsystem's folder, stay thin and forward to the object that owns the state.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Config.h"
#include "platform/Json.h"

namespace vantrel {

class Analytics;
class Defaults;
class NotificationCenter;
class RubyDetector;
class SettingsChecker;
class SettingsHost;
class Sheets;

// What the settings operations reach outside the delegate. Everything is borrowed and must
// outlive the delegate; a default-made value wires the application's own (or its stand-ins).
struct SettingsServices {
    SettingsHost* host = nullptr;
    Sheets* sheets = nullptr;
    Analytics* analytics = nullptr;
    SettingsChecker* checker = nullptr;
    RubyDetector* rubyDetector = nullptr;
    Defaults* defaults = nullptr;                // "workingDirectory": the remembered folder
    NotificationCenter* notifications = nullptr;  // where "projectname" is posted

    static SettingsServices application();
};

class RVAppDelegate {
public:
    RVAppDelegate();
    explicit RVAppDelegate(SettingsServices services);
    RVAppDelegate(const RVAppDelegate&) = delete;
    RVAppDelegate& operator=(const RVAppDelegate&) = delete;

    // ---- Application state ------------------------------------------------------------------
    // The open project's settings: one object for the run, safe to read from any thread.
    Config& config() { return config_; }
    const Config& config() const { return config_; }
    // The host address chosen in the dashboard; "" until one is chosen. Main thread only.
    const std::string& selectedHostname() const { return selectedHostname_; }
    void setSelectedHostname(std::string hostname) { selectedHostname_ = std::move(hostname); }

    // ---- Settings (app/RVAppDelegateSettings.cpp) -------------------------------------------
    // Checks and loads the settings text of `configPath` into `config()`; returns "" on success,
    // else the error text, and then `config()` is unchanged. Main thread only.
    std::string setupConfig(const std::string& text, const std::filesystem::path& configPath, bool changingProject);
    static std::vector<std::string> workOutIgnores(const std::vector<std::string>& names);
    // Writes a full project's settings file when none exists; other types get the setup dialog.
    void configMissing();
    // Writes a simple-mode settings file into the remembered folder, then opens the project.
    void setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation,
                           const std::string& style, const std::string& script);
    // Writes `projectName` into the remembered folder's settings file and opens the project;
    // does nothing when that folder has no settings file.
    void saveConfigAndStartup(const Config& projectConfig);
    void configError(const std::string& error);
    void oldConfigError(const std::string& unused = {});
    void configCreated();
    void configCreatedDidEnd(int returnCode);
    void configMissingDidEnd(int returnCode);
    void projectNoGood();
    void alertDidEnd(int returnCode);

private:
    std::optional<std::filesystem::path> rememberedFolder() const;
    void trackSettingsError(const std::string& errorClass);

    SettingsServices services_;
    Config config_;
    std::string selectedHostname_;
};

}  // namespace vantrel
