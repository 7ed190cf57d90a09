#include "tools/ToolRun.h"

#include <algorithm>
#include <filesystem>

#include "core/Text.h"
#include "platform/ChildProcess.h"
#include "platform/ToolResources.h"
#include "tools/WarmNode.h"
#include "tools/WarmRuby.h"

namespace vantrel {

std::string removeLineBreaks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

std::string withoutTerminalSequences(std::string text) {
    if (text.find('\x1b') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\x1b') {
            out += text[i++];
            continue;
        }
        if (i + 1 >= text.size()) break;
        const char kind = text[i + 1];
        size_t j = i + 2;
        if (kind == '[') {  // control sequence: parameters and intermediates, then one final byte
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
            i = j < text.size() ? j + 1 : j;
        } else if (kind == ']') {  // operating-system command: up to BEL or ESC "\\"
            while (j < text.size() && text[j] != '\a' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')) ++j;
            i = j >= text.size() ? j : (text[j] == '\a' ? j + 1 : j + 2);
        } else {
            i += 2;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view with) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += with;
        out += parts[i];
    }
    return out;
}

ToolRunOptions useNodeTool(std::string& library, std::string& function, const std::filesystem::path& script) {
    library = ToolResources::nodeRuntime().string();
    function = (ToolResources::folder("nodebin") / script).string();
    ToolRunOptions options;
    options.node = true;
    return options;
}

const std::vector<std::string>& rubyEnvironmentToDrop() {
    static const std::vector<std::string> names{"RUBYOPT", "RUBYLIB", "GEM_HOME", "GEM_PATH",
                                                "BUNDLE_GEMFILE"};
    return names;
}

std::vector<std::string> rubyLoadPath(const std::filesystem::path& gems, std::span<const char* const> folders) {
    std::vector<std::string> arguments;
    for (const char* folder : folders) {
        std::error_code ec;
        if (!std::filesystem::is_directory(gems / folder, ec)) continue;
        arguments.push_back("-I");
        arguments.push_back((gems / folder).string());
    }
    return arguments;
}

std::vector<std::string> outputAndError(const ToolRun& run) {
    if (auto failed = run.failure(); !failed.empty()) return {run.launched() ? run.output : std::string(), failed};
    return {run.output, run.error};
}

namespace {

// "30 seconds", "1 second", "250 milliseconds".
std::string durationText(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
}

}  // namespace

std::string processEndText(const ProcessResult& result, std::string_view runner,
                           std::optional<std::chrono::milliseconds> timeLimit) {
    const std::string name(runner);
    if (result.timedOut) {
        return name + " did not finish " + (timeLimit ? "within " + durationText(*timeLimit) : "in time") +
               " and was stopped";
    }
    if (result.status == ProcessResult::Status::Signalled)
        return name + " was terminated by signal " + std::to_string(result.signal);
    return {};
}

std::string ToolRun::failure() const {
    if (!launched()) return launchError;
    std::string text = processEndText(process, runner, timeLimit);
    if (text.empty()) return {};
    return error.empty() ? text : error + (error.back() == '\n' ? "" : "\n") + text;
}

ToolRun runTool(const std::string& library, const std::vector<std::string>& arguments,
                std::string runner, const ToolRunOptions& options) {
    ToolRun run;
    run.runner = std::move(runner);
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(library);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions child;
    child.input = options.input;
    child.workingDirectory = options.workingDirectory;
    child.timeout = options.timeout;
    if (options.systemRuby) child.removeEnvironment = rubyEnvironmentToDrop();
    if (options.node) {
        child.addEnvironment["NODE_NO_WARNINGS"] = "1";
        child.removeEnvironment.push_back("NODE_OPTIONS");
    }
    // Our Ruby runners run in a process forked from a warm Ruby where they can, the short Node
    // tools in a warm Node.
    std::optional<ChildResult> warm =
        options.node ? WarmNode::shared().run(argv, child) : WarmRuby::shared().run(argv, child);
    ChildResult result = warm ? std::move(*warm) : ChildProcess::run(argv, child);
    if (!result.started) {
        run.launchError = result.error;
        return run;
    }
    run.outputNotUtf8 = !text::isValidUtf8(result.out);
    if (run.outputNotUtf8) run.rawOutput = std::move(result.out);
    else run.output = std::move(result.out);
    run.error = withoutTerminalSequences(text::replacingInvalidUtf8(result.err));
    run.process.status = result.signal != 0 ? ProcessResult::Status::Signalled : ProcessResult::Status::Exited;
    run.process.exitCode = result.exitStatus.value_or(0);
    run.process.signal = result.signal;
    run.process.timedOut = result.timedOut;
    run.timeLimit = options.timeout;
    return run;
}

CompileResult errorStreamRule(const ToolRun& run, bool lineBreaks) {
    CompileResult result;
    if (auto failed = run.failure(); !failed.empty()) {
        result.exception = failed;
        return result;
    }
    std::string error = lineBreaks ? removeLineBreaks(run.error) : run.error;
    if (!error.empty()) result.exception = error;
    else result.output = lineBreaks ? removeLineBreaks(run.output) : run.output;
    return result;
}

CompileResult emptyOutputRule(const ToolRun& run, bool lineBreaks) {
    CompileResult result;
    if (auto failed = run.failure(); !failed.empty()) {
        result.exception = failed;
        return result;
    }
    std::string error = lineBreaks ? removeLineBreaks(run.error) : run.error;
    if (run.output.empty() || !error.empty()) result.exception = run.error;
    else result.output = run.output;
    return result;
}

CompileResult markerRule(const ToolRun& run, std::string_view marker) {
    CompileResult result;
    if (auto failed = run.failure(); !failed.empty()) {
        result.exception = failed;
        return result;
    }
    if (run.output.rfind(marker, 0) == 0) result.exception = run.output.substr(marker.size());
    else result.output = run.output;
    return result;
}

void failOnOutputNotUtf8(CompileResult& result, const ToolRun& run) {
    if (result.succeeded() && run.outputNotUtf8) {
        result.output.clear();
        result.exception = kOutputNotUtf8;
    }
}

std::string RubyChoice::launchPath(const std::string& rubyPath) {
    const std::string suffix = "bin/ruby";
    if (rubyPath.size() >= suffix.size() &&
        rubyPath.compare(rubyPath.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return rubyPath;
    }
    return (std::filesystem::path(rubyPath) / "bin" / "ruby").string();
}

std::optional<std::vector<std::string>> RubyChoice::splitAutoRuby(const std::string& autoRuby) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = autoRuby.find('|', start);
        parts.push_back(autoRuby.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    return parts;
}

}  // namespace vantrel
