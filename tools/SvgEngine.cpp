#include "tools/SvgEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult SvgEngine::encode(const std::string& file) {
    library = ToolResources::nodeRuntime().string();
    const auto nodebin = ToolResources::folder("nodebin");
    function = (nodebin / "node_modules" / "svgo" / "bin" / "svgo.js").string();
    ToolRunOptions options;
    options.node = true;
    return emptyOutputRule(runTool(library, {function, file, "--config", (nodebin / "vantrel-svgo.config.mjs").string()},
                                   "svgo", options));
}

}  // namespace vantrel
