/*
 * Runs the bundled Ruby Sass command on one file under the system Ruby and applies the
 * error-stream rule to the run; the command is chosen by the format and kept in `function`, the
 * Ruby in `library`.
 */
#include "tools/SassCompilerBinEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult SassCompilerBinEngine::compile(const std::string& filename, const std::string& format,
                                             bool lineNumbers) {
    const auto gems = ToolResources::folder("gems");
    library = ToolResources::systemRuby().string();
    // Any format other than "sass" runs the scss command.
    const char* command = format == "sass" ? "sass" : "scss";
    function = (gems / "sass" / "bin" / command).string();
    auto arguments = rubyLoadPath(gems, kSassGemFolders);
    arguments.insert(arguments.end(), {function, "-r", "sass-globbing", "--no-cache", "--quiet"});
    if (lineNumbers) arguments.push_back("--line-comments");
    arguments.push_back(filename);
    ToolRunOptions options;
    options.systemRuby = true;
    const ToolRun run = runTool(library, arguments, command, options);
    CompileResult result = errorStreamRule(run);
    // A launch failure replaces whatever the error-stream rule gave with the prefixed reason.
    if (!run.launched()) result.exception = kSassErrorPrefix + run.launchError;
    failOnOutputNotUtf8(result, run);
    if (!result.succeeded()) result.filePath = filename;
    return result;
}

}  // namespace vantrel
