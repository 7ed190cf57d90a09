/*
 * Renders one Haml file through the runner script under the system Ruby, with the bundled Haml,
 * Tilt, JSON and RubyGems library folders passed ahead of the script.
 */
#include "tools/HamlBinEngine.h"

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

CompileResult HamlBinEngine::run(const std::string&, const std::string& filename, const std::string& file,
                                 const std::string& model) {
    constexpr const char* blanks = " \t\r\n\f\v";
    // A path made only of blanks gives npos here, so the trimmed path becomes empty rather than a
    // bad substring.
    const size_t first = file.find_first_not_of(blanks);
    const std::string trimmed =
        first == std::string::npos ? std::string() : file.substr(first, file.find_last_not_of(blanks) - first + 1);

    const auto gems = ToolResources::folder("gems");
    library = ToolResources::systemRuby().string();
    function = (gems / "vantrel-haml.rb").string();
    auto arguments = rubyLoadPath(gems, {"haml-4.0.5/lib", "tilt-1.3.7/lib", "json_pure-1.8.1/lib", "rubygems/lib"});
    arguments.insert(arguments.end(), {function, trimmed, model});
    ToolRunOptions options;
    options.systemRuby = true;
    CompileResult result = errorStreamRule(runTool(library, arguments, "vantrel-haml.rb", options));
    // Only a failed render carries the reported filename, so the error points at it.
    if (!result.succeeded()) result.filePath = filename;
    return result;
}

}  // namespace vantrel
