#include "app/RubyDetector.h"

#include "platform/Unbuilt.h"

namespace vantrel {
namespace {
// Stands in until the login-shell detector exists: finds no Ruby.
class UnbuiltRubyDetector final : public RubyDetector {
public:
    std::string details() override {
        Unbuilt::note("detecting the user's Ruby");
        return kCustomRubyErrorMarker;
    }
};
}  // namespace

RubyDetector& loginShellRubyDetector() {
    static UnbuiltRubyDetector detector;
    return detector;
}

}  // namespace vantrel
