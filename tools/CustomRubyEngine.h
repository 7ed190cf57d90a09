#pragma once
// Finds the Ruby of the user's login shell: "/bin/bash -l -c" runs "which ruby", then
// "gem env GEM_HOME" and "gem env GEM_PATH". Each command's answer is the last non-empty line
// that the command printed, trimmed (what the login profile prints first is skipped); a command that
// takes longer than 20 s is killed and answers nothing.
#include <string>

namespace vantrel {

inline constexpr const char* kCustomRubyError = "vantrel-custom-ruby-error";

class CustomRubyEngine {
public:
    // `rubyPath`: a known Ruby, or "" to ask the login shell. Answers "ruby|gem home|gem path",
    // or "vantrel-custom-ruby-error" when no Ruby or no gem home was found.
    std::string details(const std::string& rubyPath = "");

    std::string function;  // the last shell command
    std::string library;   // "/bin/bash"
};

}  // namespace vantrel
