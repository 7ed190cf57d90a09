/*
 * Runs svgo through Node on one file, with our config and the result on standard output, and takes
 * the optimised bytes only from a clean run.
 */
#include "tools/SvgEngine.h"

#include "platform/ToolResources.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult SvgEngine::encode(const std::string& file) {
    if (auto refused = textEncoding::refusedResult(file, "svgo")) return *refused;
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/svgo/bin/svgo.js");
    const auto nodebin = ToolResources::folder("nodebin");
    const ToolRun run = runTool(
        library, {function, file, "-o", "-", "--config", (nodebin / "vantrel-svgo.config.mjs").string()}, "svgo", options);
    CompileResult result;
    const bool clean = run.process.status == ProcessResult::Status::Exited && run.process.exitCode == 0;
    // Output that is not UTF-8 is kept as its raw bytes.
    const std::string& bytes = run.outputNotUtf8 ? run.rawOutput : run.output;
    // Exit status 0 with no output but an error text counts as a failure.
    if (clean && !(bytes.empty() && !run.error.empty())) {
        result.output = bytes;
        return result;
    }
    result.exception = run.failure().empty() ? run.error : run.failure();
    // The last resort, e.g. "svgo ended with exit status 1".
    if (result.exception.empty()) result.exception = "svgo ended with exit status " + std::to_string(run.process.exitCode);
    return result;
}

}  // namespace vantrel
