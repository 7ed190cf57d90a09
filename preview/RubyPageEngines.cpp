/*
 * Runs Liquid and Haml renders with a time limit, building a fresh engine object for each call.
 * The Liquid path is shared by `Utilities::compile`, which always uses the default limit, and
 * `RubyPageEngines::compileLiquid`, which uses the limit given to the instance.
 */
#include "preview/RubyPageEngines.h"
#include "preview/PageUtilities.h"

#include "core/Utilities.h"
#include "tools/HamlMainBinEngine.h"
#include "tools/LiquidEngine.h"

namespace vantrel {

namespace {

// Builds a new engine per render, so no engine state carries over between pages. `engine.compile`
// takes the root path before the template path, the reverse of this function's parameter order.
CompileResult renderLiquid(const std::string& page, const std::string& model, const std::string& templatePath,
                           const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                           const std::string& ignores, std::chrono::milliseconds timeLimit) {
    LiquidEngine engine;
    engine.timeout = timeLimit;
    return engine.compile(page, model, rootPath, templatePath, defaultTemplate, debug, ignores);
}

}  // namespace

// The unnamed flag is ignored, and the limit is always `kRenderTimeLimit` (30000 ms), whatever
// limit a `RubyPageEngines` instance was given.
CompileResult Utilities::compile(const std::string& page, const std::string& model, const std::string& templatePath,
                                 const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                                 bool /*mavericks*/, const std::string& ignores) {
    return renderLiquid(page, model, templatePath, rootPath, defaultTemplate, debug, ignores,
                        RubyPageEngines::kRenderTimeLimit);
}

CompileResult RubyPageEngines::compileLiquid(const std::string& page, const std::string& modelJson,
                                             const std::string& templatePath, const std::string& rootPath,
                                             const std::string& defaultTemplate, bool debug,
                                             const std::string& ignores) {
    // Uses the instance's limit, so a test can build `RubyPageEngines` with a short limit.
    return renderLiquid(page, modelJson, templatePath, rootPath, defaultTemplate, debug, ignores, timeLimit_);
}

CompileResult RubyPageEngines::runHaml(const std::string& project, const std::string& templateDirectory,
                                       const std::string& viewFile, const std::string& model, bool debug) {
    // A fresh Haml engine per call, under the same instance limit as Liquid.
    HamlMainBinEngine engine;
    engine.timeout = timeLimit_;
    return engine.run(project, templateDirectory, viewFile, model, debug);
}

}  // namespace vantrel
