#include "app/SettingsChecker.h"

#include <optional>
#include <string>

#include "core/Json.h"
#include "tools/JSONCompiler.h"

namespace vantrel {
namespace {

// "line L, column C" as the program's own JSON reader finds the fault in the file; nothing when
// it reads the file without one. The Ruby checker quotes the text from the start of the value it
// could not read, so its "(line N)" names where that value begins, often line 1.
std::optional<std::string> faultPosition(const std::filesystem::path& file) {
    JsonParse parsed = json::parseFile(file);
    if (parsed) return std::nullopt;
    // The reader says "... at line L, column C: ...".
    const std::string& error = parsed.error;
    const auto at = error.find("at line ");
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + 3;
    auto end = error.find_first_not_of("0123456789", start + 5);
    if (end == start + 5 || error.compare(end, 9, ", column ") != 0) return std::nullopt;
    end = error.find_first_not_of("0123456789", end + 9);
    if (end == std::string::npos) end = error.size();
    return error.substr(start, end - start);
}

// The checker's message with its "(line N)" replaced by the reader's line and column.
std::string withFaultPosition(std::string message, const std::filesystem::path& file) {
    auto position = faultPosition(file);
    if (!position) return message;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    const auto open = message.rfind(" (line ");
    if (open != std::string::npos && message.back() == ')') message.erase(open);
    return message + " (" + *position + ")";
}

class RubySettingsChecker final : public SettingsChecker {
public:
    SettingsCheck check(const std::filesystem::path& file) override {
        JSONCompiler compiler;
        compiler.timeout = kSettingsCheckTimeLimit;
        CompileResult result = compiler.compile(file.string());
        if (compiler.timedOut) return {kCheckTimedOutError, "check-timeout"};
        if (result.exception.empty()) return {};
        if (result.exception == kNoSystemRubyError) return {result.exception, "no-system-ruby"};
        return {withFaultPosition(result.exception, file), "check"};
    }
};

}  // namespace

SettingsChecker& rubySettingsChecker() {
    static RubySettingsChecker checker;
    return checker;
}

}  // namespace vantrel
