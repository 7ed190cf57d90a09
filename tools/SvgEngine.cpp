#include "tools/SvgEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult SvgEngine::encode(const std::string& file) {
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/svgo/bin/svgo.js");
    const auto nodebin = ToolResources::folder("nodebin");
    return emptyOutputRule(runTool(library, {function, file, "--config", (nodebin / "vantrel-svgo.config.mjs").string()},
                                   "svgo", options));
}

}  // namespace vantrel
