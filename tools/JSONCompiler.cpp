/*
 * Checks a JSON file by running the JSON runner under the system Ruby, after confirming that Ruby
 * is an executable file, and records whether the run hit its timeout.
 */
#include "tools/JSONCompiler.h"

#include <unistd.h>

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult JSONCompiler::compile(const std::string& path) {
    const auto ruby = ToolResources::systemRuby();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ruby, ec) || ::access(ruby.c_str(), X_OK) != 0) {
        CompileResult result;
        result.exception = kNeedSystemRuby;
        return result;
    }
    const auto gems = ToolResources::folder("gems");
    function = (gems / "json_runner.rb").string();
    library = ruby.string();
    auto arguments = rubyLoadPath(gems, {"json_pure-1.8.1/lib", "rubygems/lib"});
    arguments.push_back(function);
    arguments.push_back(path);
    ToolRunOptions options;
    options.systemRuby = true;
    options.timeout = timeout;
    auto run = runTool(library, arguments, "json_runner.rb", options);
    // Overwritten on every launched check, so it reflects only the latest run.
    timedOut = run.process.timedOut;
    return errorStreamRule(run);
}

}  // namespace vantrel
