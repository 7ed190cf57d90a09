#pragma once
// Renders one Haml view with the Haml runner under the system Ruby. The model (the Base64 text
// of the page model's JSON) travels on the runner's standard input, never in its arguments.
#include <chrono>
#include <optional>
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class HamlMainBinEngine {
public:
    // project: the project root; templateDirectory: the template folder T; viewFile: the view's
    // path inside T; model: the Base64 text of the model's JSON. On error `filePath` is T/viewFile.
    CompileResult run(const std::string& project, const std::string& templateDirectory,
                      const std::string& viewFile, const std::string& model, bool debug);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
    // When set, a render that runs longer is killed with its process group; the `exception`
    // then says so.
    std::optional<std::chrono::milliseconds> timeout;
};

}  // namespace vantrel
