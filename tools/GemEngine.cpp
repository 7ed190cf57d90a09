/*
 * Builds a RubyGems command line for the system Ruby and runs it against the application support
 * folder, returning the tool's output and error text. `library` and `function` are filled before
 * each launch, so they hold the paths of the last call.
 */
#include "tools/GemEngine.h"

#include <filesystem>

#include "platform/AppFolders.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

std::vector<std::string> GemEngine::run(const std::string& command, const std::string& name) {
    const std::filesystem::path support = AppFolders::support();
    std::error_code ec;
    std::filesystem::create_directories(support, ec);  // a failure shows in gem's own error
    library = ToolResources::systemRuby().string();
    function = (ToolResources::folder("gems") / "rubygems" / "bin" / "gem").string();
    std::vector<std::string> arguments{function, command, name};
    // Only uninstall skips the documentation switch: ("install", "sass") becomes gem install sass
    // --no-document -i <support>.
    if (command != "uninstall") arguments.push_back("--no-document");
    arguments.insert(arguments.end(), {"-i", support.string()});
    ToolRunOptions options;
    options.systemRuby = true;
    options.transfer = true;  // an install downloads as long as the network needs
    return outputAndError(runTool(library, arguments, "gem", options));
}

}  // namespace vantrel
