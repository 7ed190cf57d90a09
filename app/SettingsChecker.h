#pragma once
// The check that "vantrel.json" parses, run before the loader reads it. The application's
// checker runs the Ruby JSON checker; tests may use a double.
#include <chrono>
#include <filesystem>
#include <string>

namespace vantrel {

struct SettingsCheck {
    std::string error;       // empty: the file is accepted; else the text shown to the user
    std::string errorClass;  // a content-free name of the failure for analytics ("check", ...)
    bool accepted() const { return error.empty(); }
};

inline constexpr const char* kNoSystemRubyError = "You need System Ruby at /usr/bin/ruby to run Vantrel";
inline constexpr const char* kCheckTimedOutError = "The JSON check of vantrel.json did not finish";
// How long the Ruby JSON checker may run before it is killed with its process group.
inline constexpr std::chrono::seconds kSettingsCheckTimeLimit{10};

class SettingsChecker {
public:
    virtual ~SettingsChecker() = default;
    // Blocks until the check has ended. Never throws.
    virtual SettingsCheck check(const std::filesystem::path& file) = 0;
};

// The Ruby JSON checker (JSONCompiler), with the time limit above.
SettingsChecker& rubySettingsChecker();

}  // namespace vantrel
