#include "tools/JSONLintEngine.h"

#include "tools/ToolRun.h"

namespace vantrel {

CompileResult JSONLintEngine::parse(const std::string& file) {
    const ToolRunOptions options = useNodeTool(library, function, "vantrel-jsonlint.js");
    const ToolRun run = runTool(library, {function, file}, "vantrel-jsonlint.js", options);
    CompileResult result;
    if (!run.launched()) {
        result.exception = run.launchError;
    } else if (run.process.status == ProcessResult::Status::Signalled) {
        result.exception = processEndText(run.process, run.runner, run.timeLimit);
    } else {
        result.exception = removeLineBreaks(run.output);
        // The script writes to standard error only when it could not check at all (its module
        // missing, say): that must not pass for a valid file.
        if (result.exception.empty()) result.exception = removeLineBreaks(run.error);
    }
    if (!result.exception.empty()) result.filePath = file;
    return result;
}

}  // namespace vantrel
