#include "tools/CoffeeEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult CoffeeEngine::transformFileToJsString(const std::string& source, bool bare) {
    library = ToolResources::nodeRuntime().string();
    function = (ToolResources::folder("nodebin") / "node_modules" / "coffee-script" / "bin" / "coffee").string();
    std::vector<std::string> arguments{function};
    if (bare) arguments.push_back("-b");
    arguments.insert(arguments.end(), {"-c", "-p", source});
    ToolRunOptions options;
    options.node = true;
    const ToolRun run = runTool(library, arguments, "coffee", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) result.filePath = source;
    return result;
}

}  // namespace vantrel
