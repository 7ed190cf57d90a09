/*
 * Implements the compile-step interface by building a fresh engine object from tools/ on each call
 * and passing the arguments through. The only state is a borrowed config, which the libSass step
 * reads at call time for the project root. The Ruby Sass step adds one setting of its own before
 * the call, and the factory at the end hands this implementation to the rest of the program.
 */
#include "app/CompileTools.h"

#include "core/Config.h"
#include "tools/BaseSixtyFourEngine.h"
#include "tools/CleanCssEngine.h"
#include "tools/CoffeeEngine.h"
#include "tools/JSLintEngine.h"
#include "tools/JSONLintEngine.h"
#include "tools/CompassBinEngine.h"
#include "tools/LessEngine.h"
#include "tools/LibSassEngine.h"
#include "tools/PrefixerEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/StylusEngine.h"
#include "tools/SvgEngine.h"
#include "tools/ToolRun.h"
#include "tools/UglifyEngine.h"

namespace vantrel {
namespace {

class ProgramCompileEngines final : public CompileEngines {
public:
    // Keeps a reference only: the config must outlive these engines, and each libSass call sees
    // whatever project is open at that moment.
    explicit ProgramCompileEngines(const Config& config) : config_(config) {}

    CompileResult libSass(const std::string& source, bool lineNumbers, const ordered_json& sassOptions,
                          const std::string& outputCssPath) override {
        // The map goes under the write rule of the project open now.
        const std::string root = config_.snapshot()->root.value_or("");
        return LibSassEngine().compile(source, lineNumbers, sassOptions, outputCssPath, root);
    }
    CompileResult rubySass(const RubySassCall& call) override {
        // Copies the call into the engine's own call type and then sets `mavericks` from the
        // system check, leaving the caller's call unchanged.
        SassBinEngine::Call sass = call;
        sass.mavericks = RubyChoice::systemVersionSelectsVariants();
        return SassBinEngine().compile(sass);
    }
    CompileResult less(const std::string& source, bool lineNumbers, const std::string& outputFile, bool sourceMap,
                       const std::string& root) override {
        return LessEngine().transformFileToCssString(source, lineNumbers, outputFile, sourceMap, root);
    }
    CompileResult stylus(const std::string& source, bool lineNumbers) override {
        return StylusEngine().transformFileToCssString(source, lineNumbers);
    }
    CompileResult compass(const std::string& folder, const std::string& customRubyPath,
                          const std::string& customGemPath, bool customRuby, const std::string& autoRuby) override {
        return CompassBinEngine().run(folder, customRubyPath, customGemPath, customRuby, autoRuby);
    }
    CompileResult coffee(const std::string& source, bool bare) override {
        return CoffeeEngine().transformFileToJsString(source, bare);
    }
    CompileResult cleanCss(const std::string& file) override { return CleanCssEngine().compress(file); }
    CompileResult uglify(const std::string& file) override { return UglifyEngine().uglify(file); }
    CompileResult base64(const std::string& file, const std::string& root) override {
        return BaseSixtyFourEngine().encode(file, root);
    }
    CompileResult prefix(const std::string& browsers, const std::string& input, const std::string& root,
                         const std::string& sourceMap) override {
        return PrefixerEngine().prefix(browsers, input, root, sourceMap);
    }
    CompileResult jsLint(const std::string& file) override {
        // The linter takes a list, so the single file is wrapped in a one-element vector.
        std::vector<std::string> files{file};
        return JSLintEngine().lintFiles(files);
    }
    CompileResult svg(const std::string& file) override { return SvgEngine().encode(file); }
    CompileResult jsonLint(const std::string& file) override { return JSONLintEngine().parse(file); }
    // Hands the whole list to a single engine object instead of one engine per file.
    std::vector<CompileResult> jsonLintAll(const std::vector<std::string>& files) override {
        return JSONLintEngine().parseAll(files);
    }

private:
    const Config& config_;
};

}  // namespace

// The caller owns the result; `config` is held by reference, so it must outlive it.
std::unique_ptr<CompileEngines> makeProgramCompileEngines(const Config& config) {
    return std::make_unique<ProgramCompileEngines>(config);
}

}  // namespace vantrel
