#include "tools/CleanCssEngine.h"

#include <filesystem>

#include "tools/ToolRun.h"

namespace vantrel {
namespace {

std::string withoutWarningLines(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, 8, "WARNING:") != 0) kept.append(text, start, next - start);
        start = next;
    }
    return kept;
}

}  // namespace

CompileResult CleanCssEngine::compress(const std::string& file) {
    ToolRunOptions options = useNodeTool(library, function, "node_modules/clean-css-cli/bin/cleancss");
    options.workingDirectory = std::filesystem::path(file).parent_path();
    ToolRun run = runTool(library, {function, "--inline", "none", file}, "cleancss", options);
    run.error = withoutWarningLines(run.error);
    CompileResult result = errorStreamRule(run, false);
    result.exception = removeLineBreaks(result.exception);
    result.filePath = file;
    return result;
}

}  // namespace vantrel
