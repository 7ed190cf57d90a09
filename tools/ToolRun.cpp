/*
 * Runs a tool as a child process and turns what it wrote into a `ToolRun`, then into a
 * `CompileResult` through one of three result rules. `runTool` builds the argument vector and
 * fills `ChildOptions`: a time limit unless the run is a transfer, the memory limit on every run,
 * environment edits for system Ruby and Node, and a UTF-8 locale. It tries the warm Node or warm
 * Ruby first and falls back to a one-shot child. Afterwards it rewrites a Node heap exhaustion as
 * a memory-limit end, cleans standard error and records how the process ended, which
 * `ToolRun::failure` and every rule read before the streams.
 */
#include "tools/ToolRun.h"

#include <algorithm>
#include <filesystem>

#include "core/IntegerValue.h"
#include "core/Text.h"
#include "platform/ChildProcess.h"
#include "platform/ToolResources.h"
#include "tools/ChildLocale.h"
#include "tools/WarmNode.h"
#include "tools/WarmRuby.h"

namespace vantrel {

// Only '\n' is removed, so a "\r\n" ending leaves its '\r'. The text is taken by value, so the
// caller's string stays as it was.
std::string removeLineBreaks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

std::string withoutTerminalSequences(std::string text) {
    // Text with no ESC byte goes back as it is, without being copied character by character.
    if (text.find('\x1b') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\x1b') {
            out += text[i++];
            continue;
        }
        // A lone ESC as the very last byte is dropped and ends the scan.
        if (i + 1 >= text.size()) break;
        const char kind = text[i + 1];
        // `j` starts just past ESC and the byte that names the sequence's kind.
        size_t j = i + 2;
        if (kind == '[') {  // control sequence: parameters and intermediates, then one final byte
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
            // Example: "\x1b[31mred". The scan passes '3' and '1' (below 0x40) and stops on 'm'
            // (0x6d), so `i` moves past 'm' and "red" is kept. A sequence with no final byte
            // swallows the rest of the text.
            i = j < text.size() ? j + 1 : j;
        } else if (kind == ']') {  // operating-system command: up to BEL or ESC "\\"
            while (j < text.size() && text[j] != '\a' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')) ++j;
            // After BEL one byte is skipped, after ESC "\\" two. An unterminated command drops
            // everything after it.
            i = j >= text.size() ? j : (text[j] == '\a' ? j + 1 : j + 2);
        } else {
            // Any other kind, such as "\x1b7", loses ESC and the one byte after it.
            i += 2;
        }
    }
    return out;
}

// No parts give "". Example: {"a", "b"} with "," gives "a,b", with no separator after the last
// part.
std::string joined(const std::vector<std::string>& parts, std::string_view with) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += with;
        out += parts[i];
    }
    return out;
}

// Both out-parameters are overwritten, and the script is resolved under the nodebin folder. Only
// `node` is set; every other option keeps its default.
ToolRunOptions useNodeTool(std::string& library, std::string& function, const std::filesystem::path& script) {
    library = ToolResources::nodeRuntime().string();
    function = (ToolResources::folder("nodebin") / script).string();
    ToolRunOptions options;
    options.node = true;
    return options;
}

std::string nodeHeapOption(size_t bytes) {
    // Example: a 2048 MB limit is 2147483648 bytes, and >> 20 gives 2048, so the option reads
    // "--max-old-space-size=2048". A limit under 1 MB rounds down to 0 and is raised to 1.
    return "--max-old-space-size=" + std::to_string(std::max<size_t>(bytes >> 20, 1));
}

const std::vector<std::string>& rubyEnvironmentToDrop() {
    // A function-local static, built once on the first call and handed out by reference.
    static const std::vector<std::string> names{"RUBYOPT", "RUBYLIB", "GEM_HOME", "GEM_PATH",
                                                "BUNDLE_GEMFILE"};
    return names;
}

std::vector<std::string> rubyLoadPath(const std::filesystem::path& gems, std::span<const char* const> folders) {
    std::vector<std::string> arguments;
    for (const char* folder : folders) {
        std::error_code ec;
        // The error_code overload makes an unreadable path count as absent instead of throwing.
        // The pairs keep the order of `folders`.
        if (!std::filesystem::is_directory(gems / folder, ec)) continue;
        arguments.push_back("-I");
        arguments.push_back((gems / folder).string());
    }
    return arguments;
}

std::vector<std::string> outputAndError(const ToolRun& run) {
    // On failure the second element is the failure text, which already carries standard error. The
    // output is kept only when the child started.
    if (auto failed = run.failure(); !failed.empty()) return {run.launched() ? run.output : std::string(), failed};
    return {run.output, run.error};
}

namespace {

// "3 minutes", "30 seconds", "1 second", "250 milliseconds".
std::string durationText(std::chrono::milliseconds duration) {
    // Minutes are used only for a whole, non-zero number of them. Examples: 180000 gives "3
    // minutes", 90000 gives "90 seconds", 1500 gives "1500 milliseconds", and 0 gives "0 seconds"
    // because 0 % 1000 is 0.
    const long long ms = duration.count();
    if (ms > 0 && ms % 60000 == 0) return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
}

// "2 GB", "300 MB": whole megabytes.
std::string memoryText(size_t bytes) {
    // Examples: 2048 MB gives "2 GB", 1536 MB gives "1536 MB", and anything under 1 MB gives "0
    // MB".
    const size_t megabytes = bytes >> 20;
    if (megabytes >= 1024 && megabytes % 1024 == 0) return std::to_string(megabytes / 1024) + " GB";
    return std::to_string(megabytes) + " MB";
}

// The first line of Node's report of its collector, written as its heap runs out.
constexpr std::string_view nodeCollectorReport = "<--- Last few GCs --->";

// The words by which Node reports that a job reached its heap limit (it then aborts).
bool nodeHeapExhausted(const ChildResult& result) {
    // Only standard error is searched.
    return result.err.find("JavaScript heap out of memory") != std::string::npos;
}

}  // namespace

std::chrono::milliseconds toolLimits::time() {
    // `kTime` becomes 180000 ms. An empty result from `loweredLimit` leaves that ceiling in force.
    const auto ceiling = std::chrono::duration_cast<std::chrono::milliseconds>(kTime);
    const auto value = loweredLimit("VANTREL_TOOL_TIME_LIMIT_MS", static_cast<unsigned long long>(ceiling.count()));
    return value ? std::chrono::milliseconds(static_cast<long long>(*value)) : ceiling;
}

size_t toolLimits::memoryBytes() {
    const auto value = loweredLimit("VANTREL_TOOL_MEMORY_LIMIT_MB", kMemoryMegabytes);
    // Megabytes are shifted into bytes. Example: 2048 becomes 2147483648.
    return static_cast<size_t>(value.value_or(kMemoryMegabytes)) << 20;
}

std::string processEndText(const ProcessResult& result, std::string_view runner,
                           std::optional<std::chrono::milliseconds> timeLimit, std::optional<size_t> memoryLimit) {
    const std::string name(runner);
    // The order of the tests decides the wording: a time-out is reported before a memory end, and
    // both before a plain signal. An exit with any code, zero or not, gives "".
    if (result.timedOut) {
        return name + " did not finish " + (timeLimit ? "within " + durationText(*timeLimit) : "in time") +
               " and was stopped";
    }
    if (result.memoryExceeded) {
        return name + " went past its memory limit" + (memoryLimit ? " of " + memoryText(*memoryLimit) : "") +
               " and was stopped";
    }
    if (result.status == ProcessResult::Status::Signalled)
        return name + " was terminated by signal " + std::to_string(result.signal);
    return {};
}

std::string ToolRun::failure() const {
    // A run that never started has only its launch error to report.
    if (!launched()) return launchError;
    std::string text = processEndText(process, runner, timeLimit, memoryLimit);
    if (text.empty()) return {};
    // The process-end wording goes after standard error, with a line break added only when one is
    // missing. Example: "warning: x" becomes "warning: x\n<runner> did not finish within 3 minutes
    // and was stopped".
    return error.empty() ? text : error + (error.back() == '\n' ? "" : "\n") + text;
}

ToolRun runTool(const std::string& library, const std::vector<std::string>& arguments,
                std::string runner, const ToolRunOptions& options) {
    ToolRun run;
    run.runner = std::move(runner);
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    // argv[0] is the launch path itself, and `arguments` follow it unchanged.
    argv.push_back(library);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions child;
    child.input = options.input;
    child.workingDirectory = options.workingDirectory;
    child.timeout = options.timeout;
    // An explicit timeout always wins. A transfer with none runs without a time limit.
    if (!child.timeout && !options.transfer) child.timeout = toolLimits::time();
    // The memory limit is always set, which the dereference further down relies on.
    child.memoryLimit = toolLimits::memoryBytes();
    // This assignment comes before the Node push, so a run with both flags drops both sets of
    // variables.
    if (options.systemRuby) child.removeEnvironment = rubyEnvironmentToDrop();
    if (options.node) {
        child.addEnvironment["NODE_NO_WARNINGS"] = "1";
        child.removeEnvironment.push_back("NODE_OPTIONS");
    }
    // Names and text go to and come from the tool as UTF-8, whatever the user's locale.
    childLocale::useUtf8(child);
    // Our Ruby runners run in a process forked from a warm Ruby where they can, the short Node
    // tools in a warm Node.
    std::optional<ChildResult> warm =
        options.node ? WarmNode::shared().run(argv, child) : WarmRuby::shared().run(argv, child);
    // This applies only when the warm Node declined, the runtime is the bundled Node and there is
    // a script. The heap option goes at argv[1], before the script, so Node reads it as its own
    // option and not as the script's argument. The warm Node gets the same option through its own
    // start arguments.
    if (!warm && options.node && argv.size() > 1 && library == ToolResources::nodeRuntime().string()) {
        // A Node of its own: its heap ends at the memory limit too (it then aborts with its own
        // report), so that the limit is not met only by the look at its resident memory.
        argv.insert(argv.begin() + 1, nodeHeapOption(*child.memoryLimit));
    }
    // A warm answer is used as it is; otherwise a one-shot child runs the same vector.
    ChildResult result = warm ? std::move(*warm) : ChildProcess::run(argv, child);
    if (!result.started) {
        // `process.status` stays NotStarted, so `launched()` is false and `failure()` returns this
        // text.
        run.launchError = result.error;
        return run;
    }
    // Heap exhaustion counts only for a child that did not exit normally and said so on standard
    // error. Setting `memoryExceeded` makes `processEndText` report the memory limit.
    if (options.node && !result.exitedNormally() && nodeHeapExhausted(result)) {
        // Node's own report of its heap is a dump of its collector's state: the limit's wording
        // says it for the user.
        result.memoryExceeded = true;
        result.err.clear();
    } else if (options.node && result.memoryExceeded) {
        // Stopped at its resident memory while Node was writing that report: the part it wrote
        // goes too, and what the tool said before it stays.
        if (auto at = result.err.find(nodeCollectorReport); at != std::string::npos) {
            while (at > 0 && result.err[at - 1] == '\n') --at;
            // Line breaks just before the report go as well, so the text the tool wrote earlier
            // does not end in blank lines.
            result.err.erase(at);
        }
    }
    run.outputNotUtf8 = !text::isValidUtf8(result.out);
    // Exactly one of `output` and `rawOutput` receives the bytes.
    if (run.outputNotUtf8) run.rawOutput = std::move(result.out);
    else run.output = std::move(result.out);
    // Invalid bytes become U+FFFD before the escape sequences are cut.
    run.error = withoutTerminalSequences(text::replacingInvalidUtf8(result.err));
    // Any non-zero signal counts as Signalled, including the SIGKILL that a warm Node time-out
    // reports.
    run.process.status = result.signal != 0 ? ProcessResult::Status::Signalled : ProcessResult::Status::Exited;
    // A result with no exit status records 0.
    run.process.exitCode = result.exitStatus.value_or(0);
    run.process.signal = result.signal;
    run.process.timedOut = result.timedOut;
    run.process.memoryExceeded = result.memoryExceeded;
    // The limits actually applied are stored, so `failure()` quotes the values the run really had.
    run.timeLimit = child.timeout;
    run.memoryLimit = child.memoryLimit;
    return run;
}

CompileResult errorStreamRule(const ToolRun& run, bool lineBreaks) {
    CompileResult result;
    if (auto failed = run.failure(); !failed.empty()) {
        result.exception = failed;
        return result;
    }
    // With `lineBreaks` set, a standard error made only of line breaks counts as empty, and the
    // output becomes the result.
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
    // The stripped text only decides the outcome. The exception carries `run.error` unchanged,
    // line breaks included.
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
    // `rfind(marker, 0) == 0` is a prefix test. Example: with marker "ERROR:" the output "ERROR:
    // bad" gives the exception " bad". Standard error plays no part in this rule.
    if (run.output.rfind(marker, 0) == 0) result.exception = run.output.substr(marker.size());
    else result.output = run.output;
    return result;
}

void failOnOutputNotUtf8(CompileResult& result, const ToolRun& run) {
    // Only a result that already succeeded is turned into this failure, and its output is cleared.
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
        // Splits at every '|'. Examples: "a|b|c" gives three parts, "a||c" gives three with an
        // empty middle, and "" gives one part.
        parts.push_back(autoRuby.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Example: "a|b" gives two parts and so no result at all.
    if (parts.size() != 3) return std::nullopt;
    return parts;
}

}  // namespace vantrel
