// RVAppDelegate, group "Settings": loading "vantrel.json" into the one Config, the two writers
// of a new settings file, and the sheets that report settings problems.
#include <string_view>

#include "core/CaseInsensitive.h"
#include "app/RVAppDelegate.h"
#include "app/RubyDetector.h"
#include "app/SettingsChecker.h"
#include "app/SettingsFile.h"
#include "app/SettingsHost.h"
#include "core/SettingsKeys.h"
#include "app/SettingsLoader.h"
#include "platform/Analytics.h"
#include "platform/Defaults.h"
#include "core/LogLevel.h"
#include "platform/NotificationCenter.h"
#include "platform/Sheets.h"

namespace vantrel {

namespace fs = std::filesystem;
namespace key = settings_key;

namespace {

// The defaults key under which the project folder is remembered; rememberedFolder and
// setupConfig's load context both read it.
constexpr const char* kWorkingDirectoryKey = "workingDirectory";

// An absent text becomes JSON null, but an empty one stays "", unlike nonEmptyOrNull.
ordered_json textOrNull(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Absent and empty text both become null; for example, an empty published id is written as null.
ordered_json nonEmptyOrNull(const std::optional<std::string>& text) {
    return (text && !text->empty()) ? ordered_json(*text) : ordered_json(nullptr);
}

// Uses the error_code overload, so a path that cannot be examined counts as missing instead of
// throwing.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The settings sheets: one "OK" button, and what a run without a display does with each (the
// error sheets end the program, the notice of a new file is answered).
void showSettingsSheet(Sheets& sheets, std::string message, std::string informative,
                       std::function<void(int)> onEnd, Unattended unattended) {
    sheets.show(Sheet{std::move(message), std::move(informative), {"OK"}, std::move(onEnd), unattended});
}

}  // namespace

// An absent value and an empty one both give no folder, and the file writers below then log and
// return.
std::optional<fs::path> RVAppDelegate::rememberedFolder() const {
    auto folder = services_.defaults->string(kWorkingDirectoryKey);
    if (!folder || folder->empty()) return std::nullopt;
    return fs::path(*folder);
}

// Called at most once per failed setupConfig, with the class chosen there: size, check, parse,
// not-object or the loader's own.
void RVAppDelegate::trackSettingsError(const std::string& errorClass) {
    // The class of the failure only: an error text can quote the file, password included.
    services_.analytics->track("Setup Config Error", ordered_json{{"Error", errorClass}});
}

// Returns "" on success, otherwise the text of the first failing step. The steps run in a fixed
// order: size, the checker on the path, JSON parse, object shape, the old format, and then the
// read. changingProject only decides whether the servers may restart.
std::string RVAppDelegate::setupConfig(const std::optional<std::string>& text, const fs::path& configPath,
                                       bool changingProject) {
    // A missing text stands for a file too large to read.
    if (!text) {
        trackSettingsError("size");
        return kSettingsTooLargeError;
    }
    // The checker is given the path, not the text, so it runs before any parsing.
    SettingsCheck check = services_.checker->check(configPath);
    if (!check.accepted()) {
        trackSettingsError(check.errorClass.empty() ? "check" : check.errorClass);
        return check.error;
    }
    JsonParse parsed = json::parse(*text);
    if (!parsed) {
        trackSettingsError("parse");
        return parsed.error;
    }
    const ordered_json& settings = *parsed.value;
    if (!settings.is_object()) {
        trackSettingsError("not-object");
        return kNotAnObjectError;
    }
    // A top-level project key, in any letter case, marks the old format. The sheet is shown here,
    // the caller also gets kOldProjectError, and no analytics event is sent.
    if (objectForCaseInsensitiveKey(settings, key::kProject)) {
        oldConfigError();
        return kOldProjectError;
    }

    // Everything is read before anything is set: a failed load leaves the Config as it was.
    const Config::Snapshot before = config_.snapshot();
    SettingsLoadContext context;
    context.root = services_.defaults->string(kWorkingDirectoryKey);
    // The hostname is fetched lazily, so the host is only asked if the loader calls this.
    context.hostname = [this] { return services_.host->getHostname(); };
    context.rubyDetector = services_.rubyDetector;
    SettingsLoadOutcome outcome = readSettings(settings, context);
    if (!outcome.settings) {
        // This is the only write made on a failed read: autoRuby is emptied when Ruby was not
        // found, and every other value stays as it was before.
        if (outcome.failure.rubyNotFound) config_.update([](ConfigValues& v) { v.autoRuby = ""; });
        trackSettingsError(outcome.failure.errorClass);
        return outcome.failure.text;
    }
    // All read settings are applied in one update; the snapshot it returns is the after state that
    // is compared with before.
    const Config::Snapshot after = config_.update([&](ConfigValues& v) { outcome.settings->applyTo(v); });

    setProjectDebugLogging(after->debug);
    const std::string name = after->projectName.value_or("");
    services_.host->setProjectTitle(name);
    services_.notifications->post("projectname", ordered_json{{"projectname", name}});

    // When the project is changing, the chosen hostname is cleared and nothing restarts here.
    // Otherwise the servers restart only if their settings differ between before and after.
    if (changingProject) {
        selectedHostname_.clear();
    } else if (serverSettingsChanged(*before, *after)) {
        logLine("restarting");
        services_.host->startUpHttpServers();
    }
    // Runs after every successful load, whether or not the servers restarted.
    services_.host->dropBrowserstackEngine();
    return "";
}

std::vector<std::string> RVAppDelegate::workOutIgnores(const std::vector<std::string>& names) {
    return cleanIgnoreNames(names);
}

// A project whose type is not "vantrel" goes to the safe dialog instead of getting a file.
void RVAppDelegate::configMissing() {
    const Config::Snapshot v = config_.snapshot();
    if (v->type != "vantrel") {
        services_.host->goToSafeDialog();
        return;
    }
    auto folder = rememberedFolder();
    if (!folder) {
        logLine("no project folder to write vantrel.json into");
        return;
    }
    // Built from the current snapshot. Keys with no value are written as null, so the file names
    // each of them; partner server, model source and domain are written only when they are set.
    ordered_json file = ordered_json::object();
    file[key::kProjectName] = textOrNull(v->projectName);
    file[key::kProjectDescription] = textOrNull(v->projectDescription);
    file[key::kTemplateDirectory] = v->templateDirectory;
    file[key::kTemplateDefaultPage] = v->templateDefaultPage;
    file[key::kTemplateDefaultLayout] = v->templateDefaultLayout;
    file[key::kType] = v->type;
    file[key::kUseCompass] = v->useCompass;
    file[key::kDebug] = v->debug;
    file[key::kLintScripts] = v->lintScripts;
    file[key::kPreprocessorScriptOutput] = textOrNull(v->preprocessorScriptOutput);
    file[key::kPreprocessorStyleOutput] = textOrNull(v->preprocessorStyleOutput);
    file[key::kPreprocessorLocations] = (v->preprocessorLocations && !v->preprocessorLocations->empty())
                                            ? ordered_json(*v->preprocessorLocations)
                                            : ordered_json(nullptr);
    // The file's own host and port, not the ones the running server chose.
    file[key::kServerHostname] = nonEmptyOrNull(v->actualServerHostname);
    file[key::kPublishedId] = nonEmptyOrNull(v->publishedId);
    // An absent port and port 0 both become null; for example, actualServerPort 0 is written as
    // "serverPort": null.
    file[key::kServerPort] = (v->actualServerPort && *v->actualServerPort != 0) ? ordered_json(*v->actualServerPort)
                                                                              : ordered_json(nullptr);
    if (v->simpleModePartnerServer) file[key::kSimpleModePartnerServer] = *v->simpleModePartnerServer;
    if (v->modelSource) file[key::kModelSource] = *v->modelSource;
    if (v->domain) file[key::kDomain] = *v->domain;
    // The Ruby and gem paths are joined with "|": "/opt/ruby" and "/opt/gems" give
    // "/opt/ruby|/opt/gems". With no gem path the value ends in "|".
    file[key::kCustomRubyPath] = (v->customRubyPath && !v->customRubyPath->empty())
                                     ? ordered_json(*v->customRubyPath + "|" + v->customGemPath.value_or(""))
                                     : ordered_json(nullptr);
    file[key::kFollowLeader] = v->followLeader;

    // createNew leaves an existing file alone, so the created sheet is shown only for a file
    // written now.
    switch (settings_file::createNew(settings_file::in(*folder), file)) {
    case settings_file::Created::created:
        configCreated();
        break;
    case settings_file::Created::alreadyThere:
        logLine("vantrel.json already exists in " + folder->string() + "; it was left as it is");
        break;
    case settings_file::Created::failed:
        break;  // logged by the writer
    }
}

// Unlike configMissing, this writes with settings_file::write rather than createNew, then starts
// things up.
void RVAppDelegate::setupSimpleConfig(const std::string& partnerServer, const std::string& preLocation,
                                      const std::string& style, const std::string& script) {
    auto folder = rememberedFolder();
    if (!folder) {
        logLine("no project folder to write vantrel.json into");
        return;
    }
    // Trailing slashes are trimmed so that filename() yields the folder's name: "/work/site/"
    // gives "site", where the untrimmed path would give an empty name.
    std::string trimmed = folder->string();
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string name = fs::path(trimmed).filename().string();
    const Config::Snapshot v = config_.snapshot();
    // Compass is on when compass.rb or config.rb is at the root and there is no
    // .compass/compass.rb.
    const bool compass = (pathExists(*folder / "compass.rb") || pathExists(*folder / "config.rb")) &&
                         !pathExists(*folder / ".compass" / "compass.rb");
    auto orNull = [](const std::string& text) { return text.empty() ? ordered_json(nullptr) : ordered_json(text); };

    ordered_json file = ordered_json::object();
    file[key::kProjectName] = name;
    file[key::kProjectDescription] = "My project description";
    file[key::kType] = "simple";
    file[key::kTemplateDirectory] = v->templateDirectory;
    file[key::kTemplateDefaultPage] = v->templateDefaultPage;
    file[key::kTemplateDefaultLayout] = v->templateDefaultLayout;
    file[key::kUseCompass] = compass;
    file[key::kDebug] = false;
    file[key::kLintScripts] = false;
    // The single location is wrapped in a one-element array; an empty one is written as null.
    file[key::kPreprocessorLocations] = preLocation.empty() ? ordered_json(nullptr) : ordered_json::array({preLocation});
    file[key::kPreprocessorScriptOutput] = orNull(script);
    file[key::kPreprocessorStyleOutput] = orNull(style);
    file[key::kServerHostname] = nullptr;
    file[key::kServerPort] = nullptr;
    file[key::kPublishedId] = nullptr;
    file[key::kSimpleModePartnerServer] = orNull(partnerServer);
    file[key::kModelSource] = nullptr;
    file[key::kDomain] = nullptr;
    file[key::kCustomRubyPath] = nullptr;
    file[key::kFollowLeader] = false;
    file[key::kConvertHtmlOutput] = nullptr;

    // The title is set before the file is written, and start-up follows the write.
    services_.host->setProjectTitle(name);
    settings_file::write(settings_file::in(*folder), file);
    services_.host->startThingsUp();
}

// Acts only when a remembered folder already holds a settings file; only the project-name key is
// set, then start-up runs.
void RVAppDelegate::saveConfigAndStartup(const Config& projectConfig) {
    auto folder = rememberedFolder();
    if (!folder) return;
    const fs::path file = settings_file::in(*folder);
    if (!pathExists(file)) return;
    services_.host->noteRecentDocument(*folder);
    settings_file::setKey(file, key::kProjectName, textOrNull(projectConfig.snapshot()->projectName));
    services_.host->startThingsUp();
}

// The first button quits through alertDidEnd; a run without a display ends the program.
void RVAppDelegate::configError(const std::string& error) {
    showSettingsSheet(*services_.sheets, "There is a problem with your vantrel.json",
                      std::string("Please check ") + VANTREL_SETTINGS_DOCS_URL +
                          " to check the file vantrel.json is valid.  Vantrel will now close.\n\nMore details: " + error,
                      [this](int code) { alertDidEnd(code); }, Unattended::endProgram);
}

// The argument is ignored, so the sheet is the same whatever the caller passes.
void RVAppDelegate::oldConfigError(const std::string&) {
    showSettingsSheet(*services_.sheets, "Warning!",
                      "The Vantrel configuration file for this project is not valid, if this is an old project please "
                      "upgrade this file before continuing",
                      [this](int code) { alertDidEnd(code); }, Unattended::endProgram);
}

void RVAppDelegate::configCreated() {
    showSettingsSheet(*services_.sheets, "",
                      "A Vantrel settings file \"vantrel.json\" has been created in the root of the project with the "
                      "required folder structure, please adjust the settings to reflect your project setup.",
                      [this](int code) { configCreatedDidEnd(code); }, Unattended::answer);
}

// Only the first button acts. It notes the recent folder, stops watching, shows the working view,
// then builds a new server and watcher, in that order.
void RVAppDelegate::configCreatedDidEnd(int returnCode) {
    if (returnCode != kAlertFirstButtonReturn) return;
    if (auto folder = rememberedFolder()) services_.host->noteRecentDocument(*folder);
    services_.host->stopWatching();
    services_.host->goToWorkingView();
    services_.host->instantiateHttpServerAndFileWatcher();
}

void RVAppDelegate::configMissingDidEnd(int) {}

void RVAppDelegate::projectNoGood() { services_.host->goToSafeDialog(); }

// Only the first button quits; any other code leaves the application running.
void RVAppDelegate::alertDidEnd(int returnCode) {
    if (returnCode == kAlertFirstButtonReturn) services_.host->quit();
}

}  // namespace vantrel
