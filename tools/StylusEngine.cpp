/*
 * Runs the Stylus command through Node on one source, then tidies what comes back. An error is cut
 * down to Node's report of it and pointed at the file it names. The CSS loses comments that point
 * into Stylus's own library. Both tidy steps are static.
 */
#include "tools/StylusEngine.h"

#include <filesystem>

#include "core/Regex.h"
#include "platform/ToolResources.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {

namespace fs = std::filesystem;

CompileResult StylusEngine::transformFileToCssString(const std::string& source, bool lineNumbers) {
    if (auto refused = textEncoding::refusedResult(source, "stylus")) return *refused;
    const fs::path stylus = ToolResources::folder("nodebin") / "node_modules" / "stylus";
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/stylus/bin/stylus");
    std::vector<std::string> arguments{function, "--print"};
    if (lineNumbers) arguments.push_back("--line-numbers");
    arguments.push_back(source);
    const ToolRun run = runTool(library, arguments, "stylus", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) {
        // Only an error the tool itself reported is cut down; when run.failure() has text, the
        // exception stays whole.
        if (run.failure().empty()) cleanError(result, source);
        else result.filePath = source;
    } else {
        result.output = cleanOutput(result.output, stylus.string());
    }
    return result;
}

void StylusEngine::cleanError(CompileResult& result, const std::string& source) {
    result.filePath = source;
    // Matches "Error:" or a named one such as "ParseError:", with an optional leading "[".
    static const auto errorLine = Regex::make("^\\[?\\w*Error:");
    std::vector<std::string> kept;
    bool inside = false;
    size_t start = 0;
    const std::string& text = result.exception;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines before the first error line are dropped; after it, the first stack frame or
        // "Node.js v" line ends the error.
        if (!inside) {
            inside = errorLine->matches(line);
            if (!inside) continue;
        } else if (line.rfind("    at ", 0) == 0 || line.rfind("Node.js v", 0) == 0) {
            break;
        }
        kept.push_back(std::move(line));
    }
    if (kept.empty()) return;  // not Node's report: the text stays as it is
    while (!kept.empty() && kept.back().find_first_not_of(" \t\r") == std::string::npos) kept.pop_back();
    result.exception = joined(kept, "\n");

    static const auto where = Regex::make("^\\w*Error: (.+):(\\d+):\\d+$");
    if (auto match = where->firstMatch(kept.front())) {
        std::error_code ec;
        if (fs::is_regular_file(match->text(1), ec)) {
            result.filePath = match->text(1);
            result.line = std::stol(match->text(2));
        }
    }
}

std::string StylusEngine::cleanOutput(const std::string& css, const std::string& stylusFolder) {
    std::string out = css;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(stylusFolder, ec);
    std::vector<std::string> folders{stylusFolder};
    // A folder reached through a link is matched in both spellings, since the comments may carry
    // either.
    if (!ec && real.string() != stylusFolder) folders.push_back(real.string());
    for (const auto& folder : folders) {
        auto comment = Regex::make("/\\* line \\d+ : " + Regex::escapedPattern(folder) +
                                   "/lib/functions/index\\.styl \\*/");
        if (comment) out = comment->replaceAll(out, "");
    }
    return out;
}

}  // namespace vantrel
