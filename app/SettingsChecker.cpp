#include "app/SettingsChecker.h"

#include "platform/Unbuilt.h"

namespace vantrel {
namespace {
// Stands in until the Ruby JSON checker exists; it accepts nothing, so no file loads unchecked.
class UnbuiltSettingsChecker final : public SettingsChecker {
public:
    SettingsCheck check(const std::filesystem::path&) override {
        Unbuilt::note("the Ruby JSON check of vantrel.json");
        return {"not built yet: the Ruby JSON check of vantrel.json", "check-unbuilt"};
    }
};
}  // namespace

SettingsChecker& rubySettingsChecker() {
    static UnbuiltSettingsChecker checker;
    return checker;
}

}  // namespace vantrel
