#pragma once
// The key table of "vantrel.json": turns the file's object into the settings that one load sets,
// without touching the `Config`. The delegate's `setupConfig` runs the check, calls this and
// commits the result in one swap, so a failed load changes nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/Json.h"

namespace vantrel {

class RubyDetector;

inline constexpr const char* kNotAnObjectError = "vantrel.json must hold one JSON object";
// The refusal of a file larger than settings_key::kLargestFile bytes on disk.
inline constexpr const char* kSettingsTooLargeError = "vantrel.json is larger than 5 MB";
inline constexpr const char* kOldProjectError = "Old project structure";
inline constexpr const char* kRubyNotFoundError =
    "Custom Ruby could not be auto-set.  Please read the docs to manually enter a customRubyPath.";

// What one successful load sets. Fields that a missing key leaves as they were ("kept") are
// optional here; every other field of the load is set whether its key is present or not.
struct LoadedSettings {
    ConfigValues values;  // only the fields of the key table are meaningful
    std::optional<std::string> templateDefaultPage;
    std::optional<std::string> templateDirectory;
    std::optional<std::string> type;
    std::optional<std::string> preprocessorStyleOutput;
    std::optional<std::string> preprocessorScriptOutput;

    // Writes the load's fields into `target`; every other field (the collections, the fixed
    // folder names) stays as it is.
    void applyTo(ConfigValues& target) const;
};

struct SettingsLoadFailure {
    std::string text;        // the result text shown to the user
    std::string errorClass;  // content-free, for analytics: "kind:<key>", "missing:projectName", ...
    bool rubyNotFound = false;  // detection failed: `autoRuby` is to become ""
};

struct SettingsLoadOutcome {
    std::optional<LoadedSettings> settings;
    SettingsLoadFailure failure;  // meaningful when `settings` is empty
};

struct SettingsLoadContext {
    std::optional<std::string> root;            // the remembered project folder
    std::function<std::string()> hostname;      // the machine's host choice, asked only when needed
    RubyDetector* rubyDetector = nullptr;       // asked when "customRuby" is on without a usable path
};

// Reads every key of the settings object in table order. The first bad key is reported.
SettingsLoadOutcome readSettings(const ordered_json& object, const SettingsLoadContext& context);

// Trims blanks and tabs at both ends of each name, then cuts one leading "/" and then one
// trailing "/", each only while the name is longer than one character.
std::vector<std::string> cleanIgnoreNames(const std::vector<std::string>& names);

// True when a reload changed a setting that the servers or tool processes were started with.
bool serverSettingsChanged(const ConfigValues& before, const ConfigValues& after);

// The flag rule of the settings file: true/false; a number counts when not zero; a text when,
// after leading blanks, a sign and leading zeros, it begins with Y, y, T, t or 1 to 9.
std::optional<bool> settingsFlag(const ordered_json& value);
// A port or other whole number: a JSON number, or a whole text in the user's number format
// (else plain decimal). Nothing for any other text.
std::optional<long long> settingsNumberText(const std::string& text);

}  // namespace vantrel
