/*
 * Builds the Ruby Sass runner's argument vector from a Call and turns the run into a
 * CompileResult. The Ruby and gem paths are resolved first, since an automatic choice can replace
 * them. `library` and `function` are set next, and the source and gem path are checked before
 * anything runs. A source map goes through a ToolMap: the runner writes into our folder, and the
 * map reaches the project only after a successful compile.
 */
#include "tools/SassBinEngine.h"

#include <filesystem>
#include <optional>

#include "platform/ToolResources.h"
#include "tools/LibSassEngine.h"
#include "tools/TextEncoding.h"
#include "tools/ToolMap.h"
#include "tools/ToolRun.h"

namespace vantrel {

namespace {

// The runner reads its flags as the words "true" and "false".
std::string word(bool on) { return on ? "true" : "false"; }

// Searches again from the start after each erase, so a marker formed by joining the text around a
// removed one goes too.
std::string removingAll(std::string text, std::string_view part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

}  // namespace

CompileResult SassBinEngine::compile(const Call& call) {
    std::string ruby = call.rubyPath;
    std::string gemPath = call.gemPath;
    std::string gemHome = call.gemPath;
    // The automatic choice is used only with custom Ruby on and no specified paths; a text that
    // does not split keeps the Call's paths.
    if (call.customRuby && !call.specifiedRubyPaths && !call.autoRuby.empty()) {
        if (auto parts = RubyChoice::splitAutoRuby(call.autoRuby)) {
            ruby = (*parts)[0];
            gemHome = (*parts)[1];
            gemPath = (*parts)[2];
        }
    }
    // Only the bundled gems with "/usr/bin/ruby" run under the system Ruby; the bundled gems under
    // another Ruby still get the "-I" load path.
    const bool bundled = gemPath == kBundledGems;
    const bool systemRuby = bundled && ruby == kSystemRubyPath;
    const auto gems = ToolResources::folder("gems");
    // Set before the checks below, so both fields are filled even when the compile is refused.
    library = systemRuby ? ToolResources::systemRuby().string() : RubyChoice::launchPath(ruby);
    function = (gems / "sass_runner.rb").string();

    CompileResult result;
    // Ruby Sass garbles UTF-16 ("Invalid CSS after …"); 8-bit text it reads as it should.
    if (auto refused = textEncoding::refusedUtf16Result(call.source, "Ruby Sass")) return *refused;
    if (gemPath.empty()) {
        result.exception = std::string(kCustomRubyErrorPrefix) + "no gem path was given";
        result.filePath = call.source;
        return result;
    }

    std::vector<std::string> arguments;
    if (!bundled || call.mavericks) arguments.insert(arguments.end(), {"-E", "utf-8"});
    if (bundled) {
        auto loadPath = rubyLoadPath(gems, kSassGemFolders);
        arguments.insert(arguments.end(), loadPath.begin(), loadPath.end());
    }
    const ordered_json& options = call.sassOptions;
    const bool cache = sassFlag(options, "cache");
    std::string style;
    if (const ordered_json* value = sassSetting(options, "outputStyle"); value && value->is_string()) {
        style = value->get<std::string>();
    }
    // A map is made in a folder of ours and written into the project under the write rule.
    std::optional<ToolMap> map;
    bool sourceMap = sassFlag(options, "sourceMap");
    // Without a CSS path no map is made; when our folder cannot be made, the runner is told
    // "false" and gets no map file.
    if (sourceMap && !call.outputCssPath.empty()) {
        map.emplace(call.outputCssPath + ".map");
        sourceMap = map->ready();
    }
    arguments.insert(arguments.end(),
                     {function, gemPath, call.source, call.format, word(call.lineNumbers || sassFlag(options, "lineNumbers")),
                      word(call.debugInfo || sassFlag(options, "debugInfo")), word(sourceMap),
                      word(cache), word(sassFlag(options, "globbing")), style, cache ? call.root : std::string(),
                      call.outputCssPath, gemHome});
    if (sourceMap && map) arguments.push_back(map->madeAt().string());

    ToolRunOptions runOptions;
    runOptions.systemRuby = systemRuby;
    const ToolRun run = runTool(library, arguments, "sass_runner.rb", runOptions);
    if (!run.launched()) {
        result.exception = kCustomRubyErrorPrefix + run.launchError;
        result.filePath = call.source;
        return result;
    }
    // A non-empty run.failure() comes first, then standard error, then a marker at the very start
    // of the output.
    if (auto failed = run.failure(); !failed.empty()) {
        result.exception = failed;
    } else if (!run.error.empty()) {
        result.exception = run.error;
    } else if (run.output.rfind(kSassRunnerMarker, 0) == 0) {
        result.exception = removingAll(run.output, kSassRunnerMarker);
    } else {
        result.output = run.output;
        failOnOutputNotUtf8(result, run);
    }
    if (!result.succeeded()) result.filePath = call.source;
    else if (sourceMap && map) map->writeInto(call.root, result);
    return result;
}

}  // namespace vantrel
