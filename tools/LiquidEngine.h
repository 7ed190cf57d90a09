#pragma once
// Renders one Liquid page with the Liquid runner under the system Ruby. The page and its model
// go to two private files (0600, in the run's own temporary folder), unique to the call and
// removed after it. The runner resolves a leading layout line, includes and asset filters.
// When either file cannot be written whole (no space left in the temporary folder), the runner
// is not started: the result's `exception` (also logged) names the folder and the system's reason.
#include <chrono>
#include <optional>
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class LiquidEngine {
public:
    // text: the page (maybe behind its layout line); model: the page model's JSON text;
    // root: the project root; templatePath: the template folder; layout: the default page name;
    // ignores: ignored folders joined with "," ("" means none).
    // Result: `output` is the page, or `exception` the runner's error text.
    CompileResult compile(const std::string& text, const std::string& model, const std::string& root,
                          const std::string& templatePath, const std::string& layout, bool debug,
                          const std::string& ignores);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
    // When set, a render that runs longer is killed with its process group; the `exception`
    // then says so.
    std::optional<std::chrono::milliseconds> timeout;
};

}  // namespace vantrel
