#include "tools/LessEngine.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "core/Regex.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

// A folder of its own in the private temporary folder, removed with what it holds when it goes.
class MapFolder {
public:
    MapFolder() {
        auto temporary = ToolResources::temporaryFolder();
        if (!temporary) return;
        std::string pattern = (*temporary / "less-map-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~MapFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

CompileResult LessEngine::transformFileToCssString(const std::string& source, bool lineNumbers,
                                                   const std::string& outputFile, bool sourceMap,
                                                   const std::string& root) {
    const ToolRunOptions options = useNodeTool(library, function, "node_modules/less/bin/lessc");
    std::vector<std::string> arguments{function, source};
    const std::string mapPath = sourceMapPath(outputFile);
    std::optional<MapFolder> mapFolder;
    if (sourceMap) {
        mapFolder.emplace();
        if (mapFolder->path().empty()) {
            logLine("compile: no temporary folder for the map of " + outputFile + ": compiled without it");
            sourceMap = false;
        }
    }
    const std::filesystem::path madeMap = sourceMap ? mapFolder->path() / std::filesystem::path(mapPath).filename()
                                                    : std::filesystem::path();
    if (sourceMap) {
        if (lineNumbers) arguments.push_back("--line-numbers=comments");
        arguments.insert(arguments.end(), {"--no-color", "--source-map=" + madeMap.string(),
                                           "--source-map-basepath=" + root, "--source-map-rootpath=/"});
    } else {
        arguments.push_back("--no-color");
        if (lineNumbers) arguments.push_back("--line-numbers=comments");
    }
    arguments.push_back("--quiet");
    const ToolRun run = runTool(library, arguments, "lessc", options);
    CompileResult result = errorStreamRule(run);
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) {
        locateError(result, source);
        return result;
    }
    if (sourceMap) {
        std::ifstream in(madeMap, std::ios::binary);
        const std::string map{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string error;
        if (in.is_open() && !in.bad() && !projectWrite::write(root, mapPath, map, {}, &error))
            logLine("compile: " + mapPath + " was not written: " + error);
    }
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
