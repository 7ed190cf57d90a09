/*
 * Runs the Node autoprefixer script on one stylesheet after the UTF-8 check. It passes the script
 * the path with the root stripped, for its messages, and flattens the error text to one line.
 */
#include "tools/PrefixerEngine.h"

#include "core/CaseInsensitive.h"
#include "core/Text.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult PrefixerEngine::prefix(const std::string& browsers, const std::string& input, const std::string& root,
                                     const std::string& sourceMap) {
    // The prefixed text replaces the stylesheet: one in another encoding would lose its letters.
    if (auto refused = textEncoding::refusedResult(input, "autoprefixer")) return *refused;
    const ToolRunOptions options = useNodeTool(library, function, "vantrel-autoprefixer.js");
    const ToolRun run = runTool(
        library, {function, browsers, input, asciiLowercased(sourceMap), "", text::replacingAll(input, root, "")},
        "vantrel-autoprefixer.js", options);
    CompileResult result = emptyOutputRule(run, true);
    // A multi-line script error becomes one line: "a\nb" becomes "ab".
    result.exception = removeLineBreaks(result.exception);
    return result;
}

}  // namespace vantrel
