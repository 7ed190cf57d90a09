#include "tools/JSLintEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult JSLintEngine::lintFiles(std::vector<std::string>& arguments) {
    library = ToolResources::nodeRuntime().string();
    function = (ToolResources::folder("nodebin") / "node_modules" / "jshint" / "bin" / "jshint").string();
    arguments.insert(arguments.begin(), function);
    ToolRunOptions options;
    options.node = true;
    return errorStreamRule(runTool(library, arguments, "jshint", options));
}

}  // namespace vantrel
