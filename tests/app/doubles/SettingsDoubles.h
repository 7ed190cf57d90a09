#pragma once
// Test doubles for the settings code: a host that records each call with the settings it saw,
// a checker and a Ruby detector with set answers, and a bench that wires them into a delegate.
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform/doubles/RecordingAnalytics.h"
#include "../../platform/doubles/RecordingSheets.h"
#include "ConfigJson.h"
#include "app/RVAppDelegate.h"
#include "app/RubyDetector.h"
#include "app/SettingsChecker.h"
#include "app/SettingsHost.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

namespace vantrel::testing {

// One call, in order: host operations carry the settings they saw; "projectname" carries the
// notification's user info; sheets and analytics events are recorded alongside.
struct Call {
    std::string name;
    ordered_json detail;  // call-specific: {"config":…}, {"title":…}, user info, sheet or event
};

class CallLog {
public:
    void add(std::string name, ordered_json detail = ordered_json::object()) {
        calls.push_back({std::move(name), std::move(detail)});
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c.name == name;
        return n;
    }
    const Call* first(const std::string& name) const {
        for (const auto& c : calls) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }
    ordered_json json() const {
        ordered_json list = ordered_json::array();
        for (const auto& c : calls) {
            ordered_json entry{{"call", c.name}};
            for (auto it = c.detail.begin(); it != c.detail.end(); ++it) entry[it.key()] = it.value();
            list.push_back(std::move(entry));
        }
        return list;
    }
    std::vector<Call> calls;
};

class RecordingHost final : public SettingsHost {
public:
    RecordingHost(CallLog& log, const Config*& config) : log_(log), config_(config) {}

    std::string hostname = "192.168.1.20";
    std::function<void()> onStartUp;  // what the servers do when they start (e.g. store a port)

    void startUpHttpServers() override {
        record("startUpHttpServers");
        if (onStartUp) onStartUp();
    }
    std::string getHostname() override {
        record("getHostname");
        return hostname;
    }
    void instantiateHttpServerAndFileWatcher() override { record("instantiateHttpServerAndFileWatcher"); }
    void stopWatching() override { record("stopWatching"); }
    void dropBrowserstackEngine() override { record("dropBrowserstackEngine"); }
    void goToSafeDialog() override { record("goToSafeDialog"); }
    void goToWorkingView() override { record("goToWorkingView"); }
    void startThingsUp() override { record("startThingsUp"); }
    void setProjectTitle(const std::string& title) override { log_.add("setProjectTitle", {{"title", title}}); }
    void noteRecentDocument(const std::filesystem::path& folder) override {
        log_.add("noteRecentDocument", {{"folder", folder.string()}});
    }
    void quit() override { record("quit"); }

private:
    void record(const char* name) {
        log_.add(name, {{"config", config_ ? configJson(*config_->snapshot()) : ordered_json()}});
    }
    CallLog& log_;
    const Config*& config_;
};

class ScriptedChecker final : public SettingsChecker {
public:
    SettingsCheck answer;  // accepts by default
    std::vector<std::filesystem::path> checked;
    SettingsCheck check(const std::filesystem::path& file) override {
        checked.push_back(file);
        return answer;
    }
};

class ScriptedRubyDetector final : public RubyDetector {
public:
    std::string answer = "/usr/bin/ruby|/var/lib/gems/3.1.0|/var/lib/gems/3.1.0";
    int asked = 0;
    std::string details() override {
        ++asked;
        return answer;
    }
};

// A delegate wired to doubles, with throwaway defaults (a file in a private folder, removed
// afterwards) and a notification centre of its own whose "projectname" lands in the call log.
struct SettingsBench {
    CallLog log;
    const Config* configForHost = nullptr;
    RecordingHost host{log, configForHost};
    RecordingSheets sheets;
    RecordingAnalytics analytics;
    ScriptedChecker checker;
    ScriptedRubyDetector detector;
    std::filesystem::path defaultsFolder = makePrivateFolder();
    Defaults defaults{defaultsFolder / "defaults.json"};
    NotificationCenter notifications;
    Observation projectName = notifications.addObserver(
        "projectname", [this](const Notification& n) { log.add(n.name, {{"userInfo", n.userInfo}}); });
    SettingsChecker* realChecker = nullptr;  // used instead of `checker` when set
    RubyDetector* realDetector = nullptr;    // used instead of `detector` when set
    std::unique_ptr<RVAppDelegate> delegate;

    SettingsBench() { rewire(); }
    ~SettingsBench() {
        std::error_code ec;
        std::filesystem::remove_all(defaultsFolder, ec);
    }

    void rewire() {
        SettingsServices services;
        services.host = &host;
        services.sheets = &sheets;
        services.analytics = &analytics;
        services.checker = realChecker ? realChecker : &checker;
        services.rubyDetector = realDetector ? realDetector : &detector;
        services.defaults = &defaults;
        services.notifications = &notifications;
        delegate = std::make_unique<RVAppDelegate>(std::move(services));
        configForHost = &delegate->config();
    }

    RVAppDelegate& app() { return *delegate; }

    // The remembered project folder (user default "workingDirectory").
    void remember(const std::string& folder) { defaults.setString("workingDirectory", folder); }
    std::optional<std::string> remembered() const { return defaults.string("workingDirectory"); }

private:
    static std::filesystem::path makePrivateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-defaults-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }
};

}  // namespace vantrel::testing
