#include "app/SettingsChecker.h"

#include "tools/JSONCompiler.h"

namespace vantrel {
namespace {

class RubySettingsChecker final : public SettingsChecker {
public:
    SettingsCheck check(const std::filesystem::path& file) override {
        JSONCompiler compiler;
        compiler.timeout = kSettingsCheckTimeLimit;
        CompileResult result = compiler.compile(file.string());
        if (compiler.timedOut) return {kCheckTimedOutError, "check-timeout"};
        if (result.exception.empty()) return {};
        if (result.exception == kNoSystemRubyError) return {result.exception, "no-system-ruby"};
        return {result.exception, "check"};
    }
};

}  // namespace

SettingsChecker& rubySettingsChecker() {
    static RubySettingsChecker checker;
    return checker;
}

}  // namespace vantrel
