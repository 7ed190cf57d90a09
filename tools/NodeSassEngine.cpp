/*
 * Compiles one Sass source through the Node script runner. A source that is not UTF-8 is refused
 * before any process starts, and after that the script's streams decide the result.
 */
#include "tools/NodeSassEngine.h"

#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult NodeSassEngine::compile(const std::string& source, const std::vector<std::string>& loadPaths,
                                      bool debug) {
    if (auto refused = textEncoding::refusedResult(source, "sass")) return *refused;
    const ToolRunOptions options = useNodeTool(library, function, "vantrel-sass");
    // Debug travels as the text "true" or "false", and the load paths become one comma-joined
    // argument.
    const ToolRun run =
        runTool(library, {function, source, debug ? "true" : "false", joined(loadPaths, ",")}, "vantrel-sass", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) result.filePath = source;
    return result;
}

}  // namespace vantrel
