#pragma once
// The tools that the compile steps run, as the pass sees them: one call per run, each on a new
// engine object of the application's side (app/CompileTools.cpp wires the real ones; tests give
// recording doubles). Every call runs its tool synchronously on the calling thread and returns
// the tool's `CompileResult`; an `exception` that is not empty is a failure.
#include <memory>
#include <string>
#include <vector>

#include "core/CompileResult.h"
#include "core/Json.h"
#include "tools/SassBinEngine.h"

namespace vantrel {

// One Ruby Sass compile: the Ruby Sass engine's call, whose `mavericks` the application's side
// sets (it knows the system's version), and the project's Sass load paths.
struct RubySassCall : SassBinEngine::Call {
    std::vector<std::string> loadPaths;
};

// The tools of a watcher that was given none: every run fails with this text.
inline constexpr const char* kNoCompileTools = "No compile tools are set up";

class CompileEngines {
public:
    virtual ~CompileEngines() = default;

    // ---- Style compilers --------------------------------------------------------------------
    // libsass in-process: the CSS as `output` (nothing written but a source map).
    virtual CompileResult libSass(const std::string& source, bool lineNumbers, const ordered_json& sassOptions,
                                  const std::string& outputCssPath) = 0;
    virtual CompileResult rubySass(const RubySassCall& call) = 0;
    virtual CompileResult less(const std::string& source, bool lineNumbers, const std::string& outputFile,
                               bool sourceMap, const std::string& root) = 0;
    virtual CompileResult stylus(const std::string& source, bool lineNumbers) = 0;
    // Compiles the Compass project of `folder` (the tool writes the CSS itself).
    virtual CompileResult compass(const std::string& folder, const std::string& customRubyPath,
                                  const std::string& customGemPath, bool customRuby, const std::string& autoRuby) = 0;

    // ---- Script, minify and encode tools ----------------------------------------------------
    virtual CompileResult coffee(const std::string& source, bool bare) = 0;
    // The minified text of a stylesheet / a script as `output`.
    virtual CompileResult cleanCss(const std::string& file) = 0;
    virtual CompileResult uglify(const std::string& file) = 0;
    // Inlines the stylesheet's url(…?base64) images below `root`, in place.
    virtual CompileResult base64(const std::string& file, const std::string& root) = 0;
    // The prefixed stylesheet as `output`; `browsers` joined with ",", `sourceMap` "true" or "false".
    virtual CompileResult prefix(const std::string& browsers, const std::string& input, const std::string& root,
                                 const std::string& sourceMap) = 0;
    // The linter's findings for one script as `output` ("" when it found nothing). A set of
    // tools without one of the last three fails each of its runs with kNoCompileTools.
    virtual CompileResult jsLint(const std::string& file) { return noTool(file); }
    // Optimises an SVG image in place (the result is not looked at).
    virtual CompileResult svg(const std::string& file) { return noTool(file); }
    // Checks a JSON file: an `exception` holds the checker's message.
    virtual CompileResult jsonLint(const std::string& file) { return noTool(file); }
    // Checks several JSON files: one result per file, in order, each as `jsonLint` gives it. The
    // real tools check them all in one run; this default runs `jsonLint` for each.
    virtual std::vector<CompileResult> jsonLintAll(const std::vector<std::string>& files) {
        std::vector<CompileResult> results;
        results.reserve(files.size());
        for (const auto& file : files) results.push_back(jsonLint(file));
        return results;
    }

protected:
    static CompileResult noTool(const std::string& file) {
        CompileResult result;
        result.filePath = file;
        result.exception = kNoCompileTools;
        return result;
    }
};
std::unique_ptr<CompileEngines> makeNoCompileEngines();

}  // namespace vantrel
