/*
 * Compiles one CoffeeScript file to JavaScript by running the bundled coffee script under Node,
 * after refusing a source that is not UTF-8 text. The result follows the error-stream rule, then
 * fails on output that is not UTF-8, and it carries the source path only when it failed.
 */
#include "tools/CoffeeEngine.h"

#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult CoffeeEngine::transformFileToJsString(const std::string& source, bool bare) {
    if (auto refused = textEncoding::refusedResult(source, "coffee")) return *refused;
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/coffee-script/bin/coffee");
    std::vector<std::string> arguments{function};
    if (bare) arguments.push_back("-b");
    arguments.insert(arguments.end(), {"-c", "-p", source});
    const ToolRun run = runTool(library, arguments, "coffee", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) result.filePath = source;
    return result;
}

}  // namespace vantrel
