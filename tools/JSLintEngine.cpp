/*
 * Lints scripts with jshint under Node: useNodeTool fills `library` and `function`, then the tool
 * path is put in front of the caller's arguments before the run.
 */
#include "tools/JSLintEngine.h"

#include "tools/ToolRun.h"

namespace vantrel {

CompileResult JSLintEngine::lintFiles(std::vector<std::string>& arguments) {
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/jshint/bin/jshint");
    arguments.insert(arguments.begin(), function);
    return errorStreamRule(runTool(library, arguments, "jshint", options));
}

}  // namespace vantrel
