#pragma once
// Finding the user's own Ruby for "customRuby" without "customRubyPath". The application's
// detector asks the user's login shell (CustomRubyEngine); tests may use a double.
#include <string>

namespace vantrel {

// The detector's answer when no Ruby (or no gem home) was found, or the shell timed out.
inline constexpr const char* kCustomRubyErrorMarker = "vantrel-custom-ruby-error";

class RubyDetector {
public:
    virtual ~RubyDetector() = default;
    // Blocks until detection has ended: "ruby|gem home|gem path", or the marker above.
    virtual std::string details() = 0;
};

// Detection through the login shell (CustomRubyEngine).
RubyDetector& loginShellRubyDetector();

}  // namespace vantrel
