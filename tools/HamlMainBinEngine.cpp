/*
 * Renders a Haml view by running the render script under the system Ruby. Project, template and
 * view paths go in as switches, the model goes on standard input, and an optional timeout bounds
 * the run.
 */
#include "tools/HamlMainBinEngine.h"

#include <filesystem>

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult HamlMainBinEngine::run(const std::string& project, const std::string& templateDirectory,
                                     const std::string& viewFile, const std::string& model, bool debug) {
    std::string projectPath = project;
    // One trailing slash is dropped: "/site/" becomes "/site", and "/" becomes empty.
    if (!projectPath.empty() && projectPath.back() == '/') projectPath.pop_back();

    const auto gems = ToolResources::folder("gems");
    library = ToolResources::systemRuby().string();
    function = (gems / "vantrel-haml" / "render.rb").string();

    auto arguments = rubyLoadPath(gems, {"haml-4.0.5/lib", "tilt-1.3.7/lib", "json_pure-1.8.1/lib",
                                         "rubygems/lib", "kramdown-1.2.0/lib"});
    // "-" as the model file pairs with options.input below, which places the model on standard
    // input.
    arguments.insert(arguments.end(),
                     {function, "--project_path", projectPath, "--template_path", templateDirectory,
                      "--view_file", viewFile, "--model_file", "-", "--debug", debug ? "true" : "false"});
    ToolRunOptions options;
    options.systemRuby = true;
    options.input = model;
    options.timeout = timeout;
    CompileResult result = errorStreamRule(runTool(library, arguments, "vantrel-haml/render.rb", options));
    if (!result.succeeded()) {
        std::string view = viewFile;
        while (!view.empty() && view.front() == '/') view.erase(0, 1);
        result.filePath = (std::filesystem::path(templateDirectory) / view).string();
    }
    return result;
}

}  // namespace vantrel
