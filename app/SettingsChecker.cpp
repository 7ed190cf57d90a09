#include "app/SettingsChecker.h"

#if __has_include("tools/JSONCompiler.h")
#include "tools/JSONCompiler.h"
#define VANTREL_HAS_JSON_COMPILER 1
#else
#include "platform/Unbuilt.h"
#endif

namespace vantrel {
namespace {

#ifdef VANTREL_HAS_JSON_COMPILER
class RubySettingsChecker final : public SettingsChecker {
public:
    SettingsCheck check(const std::filesystem::path& file) override {
        JSONCompiler compiler;
        CompileResult result = compiler.compile(file.string());
        if (result.exception.empty()) return {};
        if (result.exception == kNoSystemRubyError) return {result.exception, "no-system-ruby"};
        return {result.exception, "check"};
    }
};
#else
// Stands in while the tool engines are not in the tree; it accepts nothing, so no file loads
// unchecked.
class RubySettingsChecker final : public SettingsChecker {
public:
    SettingsCheck check(const std::filesystem::path&) override {
        Unbuilt::note("the Ruby JSON check of vantrel.json");
        return {"not built yet: the Ruby JSON check of vantrel.json", "check-unbuilt"};
    }
};
#endif

}  // namespace

SettingsChecker& rubySettingsChecker() {
    static RubySettingsChecker checker;
    return checker;
}

}  // namespace vantrel
