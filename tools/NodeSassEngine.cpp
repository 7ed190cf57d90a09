#include "tools/NodeSassEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult NodeSassEngine::compile(const std::string& source, const std::vector<std::string>& loadPaths,
                                      bool debug) {
    library = ToolResources::nodeRuntime().string();
    function = (ToolResources::folder("nodebin") / "vantrel-sass").string();
    ToolRunOptions options;
    options.node = true;
    const ToolRun run =
        runTool(library, {function, source, debug ? "true" : "false", joined(loadPaths, ",")}, "vantrel-sass", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) result.filePath = source;
    return result;
}

}  // namespace vantrel
