/*
 * Runs the globbing script under the system Ruby to expand a Sass glob import in a folder,
 * reducing any error output, failed run or empty answer to kGlobbingError.
 */
#include "tools/GlobbingEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

std::string GlobbingEngine::run(const std::string& folder, const std::string& with) {
    library = ToolResources::systemRuby().string();
    function = (ToolResources::folder("gems") / "vantrel_globbing" / "vantrel-globbing.rb").string();
    const std::string pattern = with.size() > 1 && with.front() == '/' ? with.substr(1) : with;
    ToolRunOptions options;
    options.systemRuby = true;
    const ToolRun ran = runTool(library, {function, "--location", folder, "--regex", pattern}, "vantrel-globbing.rb",
                                options);
    if (!ran.failure().empty() || !ran.error.empty()) return kGlobbingError;
    std::string answer = deleteWhiteSpace(ran.output);
    return answer.empty() ? kGlobbingError : answer;
}

}  // namespace vantrel
