#include "tools/JSONLintEngine.h"

#include <optional>
#include <string_view>

#include "core/Json.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

constexpr const char* kRunner = "vantrel-jsonlint.js";

// A file's result from its report ("" for a valid file).
CompileResult reportOn(const std::string& file, std::string report) {
    CompileResult result;
    result.exception = removeLineBreaks(std::move(report));
    if (!result.exception.empty()) result.filePath = file;
    return result;
}

// The report of one "--each" record: {"file": FILE, "report": TEXT}. Nothing for any other line.
std::optional<std::string> recordReport(std::string_view line) {
    const JsonParse parsed = json::parse(line);
    if (!parsed || !parsed.value->is_object() || !parsed.value->contains("file")) return std::nullopt;
    return json::stringAt(*parsed.value, "report");
}

}  // namespace

CompileResult JSONLintEngine::parse(const std::string& file) {
    const ToolRunOptions options = useNodeTool(library, function, kRunner);
    const ToolRun run = runTool(library, {function, file}, kRunner, options);
    CompileResult result;
    if (!run.launched()) {
        result.exception = run.launchError;
    } else if (run.process.status == ProcessResult::Status::Signalled) {
        result.exception = processEndText(run.process, run.runner, run.timeLimit, run.memoryLimit);
    } else {
        result.exception = removeLineBreaks(run.output);
        // The script writes to standard error only when it could not check at all (its module
        // missing, say): that must not pass for a valid file.
        if (result.exception.empty()) result.exception = removeLineBreaks(run.error);
    }
    if (!result.exception.empty()) result.filePath = file;
    return result;
}

std::vector<CompileResult> JSONLintEngine::parseAll(const std::vector<std::string>& files) {
    std::vector<CompileResult> results;
    if (files.empty()) return results;
    const ToolRunOptions options = useNodeTool(library, function, kRunner);
    std::vector<std::string> arguments{function, "--each"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const ToolRun run = runTool(library, arguments, kRunner, options);

    // The records, one per line and in order, up to the first line that is not one; a line cut
    // off by the run's end does not count. A run killed by a signal may have printed its records
    // before it died: they stand.
    if (run.launched()) {
        const std::string_view output = run.output;
        size_t start = 0, end = 0;
        while (results.size() < files.size() && (end = output.find('\n', start)) != std::string_view::npos) {
            auto report = recordReport(output.substr(start, end - start));
            if (!report) break;
            results.push_back(reportOn(files[results.size()], std::move(*report)));
            start = end + 1;
        }
    }
    // The files it did not report on.
    std::string failure;
    if (!run.launched()) failure = run.launchError;
    else if (run.process.status == ProcessResult::Status::Signalled)
        failure = processEndText(run.process, run.runner, run.timeLimit, run.memoryLimit);
    else failure = removeLineBreaks(run.error);
    if (failure.empty()) failure = kNoJsonLintReport;
    while (results.size() < files.size()) {
        CompileResult result;
        result.exception = failure;
        result.filePath = files[results.size()];
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace vantrel
