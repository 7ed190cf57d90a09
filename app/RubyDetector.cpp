#include "app/RubyDetector.h"

#include "tools/CustomRubyEngine.h"

namespace vantrel {
namespace {

// The login shell is asked with the engine's own per-command time limit; a command that runs
// past it is killed with its process group and the answer is the error marker.
class LoginShellRubyDetector final : public RubyDetector {
public:
    std::string details() override { return CustomRubyEngine().details(""); }
};

}  // namespace

RubyDetector& loginShellRubyDetector() {
    static LoginShellRubyDetector detector;
    return detector;
}

}  // namespace vantrel
