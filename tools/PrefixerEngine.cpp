#include "tools/PrefixerEngine.h"

#include "core/CaseInsensitive.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

std::string removingAll(std::string text, const std::string& part) {
    if (part.empty()) return text;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

}  // namespace

CompileResult PrefixerEngine::prefix(const std::string& browsers, const std::string& input, const std::string& root,
                                     const std::string& sourceMap) {
    library = ToolResources::nodeRuntime().string();
    function = (ToolResources::folder("nodebin") / "vantrel-autoprefixer.js").string();
    ToolRunOptions options;
    options.node = true;
    const ToolRun run = runTool(
        library, {function, browsers, input, asciiLowercased(sourceMap), "", removingAll(input, root)},
        "vantrel-autoprefixer.js", options);
    CompileResult result = emptyOutputRule(run, true);
    result.exception = removeLineBreaks(result.exception);
    return result;
}

}  // namespace vantrel
