/*
 * Runs lessc under the Node runtime on one source and turns the run into a CompileResult.
 * transformFileToCssString refuses a non-UTF-8 source before any run, builds the argument vector
 * (through a ToolMap when a map is asked for), and applies the error-stream rule. On failure it
 * calls locateError to point the result at the file and line that lessc names. On success with a
 * map, the ToolMap writes the map into the project.
 */
#include "tools/LessEngine.h"

#include <filesystem>
#include <optional>

#include "core/Regex.h"
#include "tools/TextEncoding.h"
#include "tools/ToolMap.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult LessEngine::transformFileToCssString(const std::string& source, bool lineNumbers,
                                                   const std::string& outputFile, bool sourceMap,
                                                   const std::string& root) {
    if (auto refused = textEncoding::refusedResult(source, "lessc")) return *refused;
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/less/bin/lessc");
    std::vector<std::string> arguments{function, source};
    std::optional<ToolMap> map;
    if (sourceMap) {
        // When the ToolMap is not ready, `sourceMap` turns false, so the compile goes on with no
        // map arguments and nothing is written afterwards.
        map.emplace(sourceMapPath(outputFile));
        sourceMap = map->ready();
    }
    if (sourceMap) {
        if (lineNumbers) arguments.push_back("--line-numbers=comments");
        arguments.insert(arguments.end(), {"--no-color", "--source-map=" + map->madeAt().string(),
                                           "--source-map-basepath=" + root, "--source-map-rootpath=/"});
    } else {
        arguments.push_back("--no-color");
        if (lineNumbers) arguments.push_back("--line-numbers=comments");
    }
    arguments.push_back("--quiet");
    const ToolRun run = runTool(library, arguments, "lessc", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    // Only a failed run is located; a success keeps the `filePath` it was given.
    if (!result.succeeded()) {
        locateError(result, source);
        return result;
    }
    if (sourceMap) map->writeInto(root, result);
    return result;
}

void LessEngine::locateError(CompileResult& result, const std::string& source) {
    result.filePath = source;
    static const auto where = Regex::make("^(.*) on line (\\d+), column \\d+:\\s*$");
    const std::string firstLine = result.exception.substr(0, result.exception.find('\n'));
    auto match = where->firstMatch(firstLine);
    if (!match) return;
    // The message itself may hold " in ": the file is what follows the last " in " that names
    // an existing file.
    const std::string& before = match->text(1);
    for (size_t at = before.rfind(" in "); at != std::string::npos; at = at ? before.rfind(" in ", at - 1) : std::string::npos) {
        const std::string file = before.substr(at + 4);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) {
            result.filePath = file;
            result.line = std::stol(match->text(2));
            return;
        }
    }
}

}  // namespace vantrel
