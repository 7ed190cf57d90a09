#include "tools/UglifyEngine.h"

#include <algorithm>
#include <cctype>

#include "core/Utilities.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult UglifyEngine::uglify(const std::string& path) {
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/uglify-js/bin/uglifyjs");
    CompileResult result;
    // Read with the encoding fallback, so a script in another encoding is still minified.
    const std::string text = Utilities::stringWithContentsOfFile(path);
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); })) {
        result.output = " ";
        return result;
    }
    const ToolRun run = runTool(library, {function, path, "-c", "-m", "--comments", "/!|@license|@preserve/"},
                                "uglifyjs", options);
    if (!run.failure().empty() || run.output.empty() || !removeLineBreaks(run.error).empty()) {
        result.exception = kMinifyFailed;
        result.filePath = path;
        return result;
    }
    result.output = run.output;
    return result;
}

CompileResult UglifyEngine::uglifyLiveReload(const std::string& path) {
    liveReloadScript = true;
    return uglify(path);
}

}  // namespace vantrel
