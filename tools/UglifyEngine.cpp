#include "tools/UglifyEngine.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/Ascii.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

// The file's bytes; "" for a file that is missing or cannot be read.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

CompileResult UglifyEngine::uglify(const std::string& path) {
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/uglify-js/bin/uglifyjs");
    CompileResult result;
    const auto blank = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), ascii::isSpace);
    };
    // The bytes as they are: the minifier reads UTF-8 alone and would turn any other encoding's
    // letters into U+FFFD. A script in another encoding is refused, as every tool refuses it.
    const std::string text = bytesOf(path);
    if (blank(text)) {
        result.output = kBlankMinified;
        return result;
    }
    if (auto refused = textEncoding::refusalOf(path, text, "uglifyjs")) {
        result.exception = std::move(*refused);
        result.filePath = path;
        return result;
    }
    const ToolRun run = runTool(library, {function, path, "-c", "-m", "--comments", "/!|@license|@preserve/"},
                                "uglifyjs", options);
    // A run ended at a limit (or by a signal) says so; any other failure is the script's.
    if (const std::string ended = processEndText(run.process, run.runner, run.timeLimit, run.memoryLimit);
        !ended.empty()) {
        result.exception = ended;
        result.filePath = path;
        return result;
    }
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
