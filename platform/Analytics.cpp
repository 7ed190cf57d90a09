#include "platform/Analytics.h"

#include <string_view>

#include "platform/Unbuilt.h"

namespace vantrel {
namespace {
class SilentAnalytics final : public Analytics {
public:
    void track(const std::string&, const ordered_json&) override { noteKey(); }
    void identify(const std::string&, const ordered_json&) override { noteKey(); }

private:
    static void noteKey() {
        // A key set at build time asks for a sending client, which this build does not have.
        if (!std::string_view(VANTREL_ANALYTICS_KEY).empty()) Unbuilt::note("sending usage analytics");
    }
};
}  // namespace

Analytics& defaultAnalytics() {
    static SilentAnalytics analytics;
    return analytics;
}

}  // namespace vantrel
