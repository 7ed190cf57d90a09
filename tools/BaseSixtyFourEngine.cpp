#include "tools/BaseSixtyFourEngine.h"

#include <fstream>
#include <iterator>

#include "tools/ToolRun.h"

namespace vantrel {

CompileResult BaseSixtyFourEngine::encode(const std::string& file, const std::string& root) {
    const ToolRunOptions options = useNodeTool(library, function, "vantrel-base64.js");
    // Nothing opted in: no process. A file that cannot be read goes to the script, which says why.
    if (std::ifstream in{file, std::ios::binary}) {
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.bad() && bytes.find(kBase64Marker) == std::string::npos) {
            CompileResult result;
            result.output = "false";
            return result;
        }
    }
    ToolRun run = runTool(library, {function, file, root}, "vantrel-base64.js", options);
    run.output = removeLineBreaks(run.output);
    run.error = removeLineBreaks(run.error);
    return emptyOutputRule(run);
}

}  // namespace vantrel
