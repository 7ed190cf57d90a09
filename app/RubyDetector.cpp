#include "app/RubyDetector.h"

#if __has_include("tools/CustomRubyEngine.h")
#include "tools/CustomRubyEngine.h"
#define VANTREL_HAS_CUSTOM_RUBY_ENGINE 1
#else
#include "platform/Unbuilt.h"
#endif

namespace vantrel {
namespace {

#ifdef VANTREL_HAS_CUSTOM_RUBY_ENGINE
// The login shell is asked with the engine's own per-command time limit; a command that runs
// past it is killed with its process group and the answer is the error marker.
class LoginShellRubyDetector final : public RubyDetector {
public:
    std::string details() override { return CustomRubyEngine().details(""); }
};
#else
// Stands in while the tool engines are not in the tree: finds no Ruby.
class LoginShellRubyDetector final : public RubyDetector {
public:
    std::string details() override {
        Unbuilt::note("detecting the user's Ruby");
        return kCustomRubyErrorMarker;
    }
};
#endif

}  // namespace

RubyDetector& loginShellRubyDetector() {
    static LoginShellRubyDetector detector;
    return detector;
}

}  // namespace vantrel
