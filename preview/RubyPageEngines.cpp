#include "preview/RubyPageEngines.h"

#include "app/Utilities.h"
#include "tools/HamlMainBinEngine.h"
#include "tools/LiquidEngine.h"

namespace vantrel {

CompileResult Utilities::compile(const std::string& page, const std::string& model, const std::string& templatePath,
                                 const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                                 bool /*mavericks*/, const std::string& ignores) {
    LiquidEngine engine;
    return engine.compile(page, model, rootPath, templatePath, defaultTemplate, debug, ignores);
}

CompileResult RubyPageEngines::compileLiquid(const std::string& page, const std::string& modelJson,
                                             const std::string& templatePath, const std::string& rootPath,
                                             const std::string& defaultTemplate, bool debug,
                                             const std::string& ignores) {
    return Utilities::compile(page, modelJson, templatePath, rootPath, defaultTemplate, debug, false, ignores);
}

CompileResult RubyPageEngines::runHaml(const std::string& project, const std::string& templateDirectory,
                                       const std::string& viewFile, const std::string& model, bool debug) {
    HamlMainBinEngine engine;
    return engine.run(project, templateDirectory, viewFile, model, debug);
}

}  // namespace vantrel
