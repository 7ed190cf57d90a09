#pragma once
// The page runners of the application: Liquid through Utilities::compile, Haml through
// HamlMainBinEngine, both under the system Ruby, one process per render. A render that runs
// longer than its time limit is killed; the page then shows the error page saying so.
#include <chrono>

#include "preview/PageUtilities.h"
#include "preview/TemplatePages.h"

namespace vantrel {

class RubyPageEngines : public PageEngines {
public:
    static constexpr std::chrono::milliseconds kRenderTimeLimit{30000};

    explicit RubyPageEngines(std::chrono::milliseconds timeLimit = kRenderTimeLimit) : timeLimit_(timeLimit) {}

    CompileResult compileLiquid(const std::string& page, const std::string& modelJson, const std::string& templatePath,
                                const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                                const std::string& ignores) override;
    CompileResult runHaml(const std::string& project, const std::string& templateDirectory,
                          const std::string& viewFile, const std::string& model, bool debug) override;

private:
    std::chrono::milliseconds timeLimit_;
};

}  // namespace vantrel
