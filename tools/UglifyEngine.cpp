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
    const auto blank = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
    };
    if (blank(text)) {
        result.output = " ";
        return result;
    }
    const ToolRun run = runTool(library, {function, path, "-c", "-m", "--comments", "/!|@license|@preserve/"},
                                "uglifyjs", options);
    // A script that minifies to nothing (comments alone give a bare line break) has failed.
    if (!run.failure().empty() || blank(run.output) || !removeLineBreaks(run.error).empty()) {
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
