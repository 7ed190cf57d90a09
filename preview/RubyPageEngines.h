#pragma once
// The page runners of the application: Liquid through Utilities::compile, Haml through
// HamlMainBinEngine, both under the system Ruby, one process per render.
#include "preview/TemplatePages.h"

namespace vantrel {

class RubyPageEngines : public PageEngines {
public:
    CompileResult compileLiquid(const std::string& page, const std::string& modelJson, const std::string& templatePath,
                                const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                                const std::string& ignores) override;
    CompileResult runHaml(const std::string& project, const std::string& templateDirectory,
                          const std::string& viewFile, const std::string& model, bool debug) override;
};

}  // namespace vantrel
