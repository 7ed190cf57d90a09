#include "tools/CleanCssEngine.h"

#include <filesystem>

#include "core/Ascii.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

// Standard error without clean-css's warnings. A message begins a line with "WARNING:" (or with
// the tool's error prefix) and runs on to the next such line: a warning that quotes the invalid
// characters it met can span several lines. Line breaks go, as the error text has none.
std::string withoutWarnings(const std::string& text) {
    // A thrown error ("Error: ...", "TypeError: ...") also begins a message of its own.
    const auto beginsThrownError = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && ascii::isAlpha(text[end])) ++end;
        return end - at >= 5 && text.compare(end - 5, 6, "Error:") == 0;
    };
    const auto beginsMessage = [&](size_t at) {
        return text.compare(at, 8, "WARNING:") == 0 || text.compare(at, 6, "ERROR:") == 0 ||
               text.compare(at, 10, "\x1B[31mERROR") == 0 || beginsThrownError(at);
    };
    std::string kept;
    bool inWarning = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (beginsMessage(start)) inWarning = text.compare(start, 8, "WARNING:") == 0;
        if (!inWarning) kept.append(text, start, next - start);
        start = next;
    }
    return removeLineBreaks(kept);
}

}  // namespace

CompileResult CleanCssEngine::compress(const std::string& file) {
    if (auto refused = textEncoding::refusedResult(file, "cleancss")) return *refused;
    ToolRunOptions options = useNodeTool(library, function, "node_modules/clean-css-cli/bin/cleancss");
    options.workingDirectory = std::filesystem::path(file).parent_path();
    ToolRun run = runTool(library, {function, "--inline", "none", file}, "cleancss", options);
    run.error = withoutWarnings(run.error);
    CompileResult result = errorStreamRule(run, false);
    result.exception = removeLineBreaks(result.exception);
    result.filePath = file;
    return result;
}

}  // namespace vantrel
