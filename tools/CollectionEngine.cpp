#include "tools/CollectionEngine.h"

#include <algorithm>

#include "core/Json.h"
#include "core/LogLevel.h"
#include "core/Text.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

CompileResult wholeRunResult(std::string exception) {
    CompileResult result;
    result.filePath = kCollectionsResultPath;
    result.exception = std::move(exception);
    return result;
}

}  // namespace

namespace {

// The Node YAML script's path, or "" when this build does not ship one (the runner reads its
// front matter itself; the argument keeps its place).
std::string yamlScript() {
    const auto script = ToolResources::folder("nodebin") / "vantrel-yaml.js";
    std::error_code ec;
    return std::filesystem::exists(script, ec) ? script.string() : std::string();
}

}  // namespace

std::vector<CompileResult> CollectionEngine::run(const std::string& root, const std::string& with,
                                                 const std::string& ignores) {
    std::string normalisedRoot = root;
    if (!normalisedRoot.empty() && normalisedRoot.back() == '/') normalisedRoot.pop_back();
    const std::string ignoreList = ignores.empty() ? "ignore" : ignores;

    const auto gems = ToolResources::folder("gems");
    library = ToolResources::systemRuby().string();
    function = (gems / "vantrel_collections" / "collections_runner.rb").string();
    auto arguments = rubyLoadPath(gems, {"haml-4.0.5/lib", "tilt-1.3.7/lib", "json_pure-1.8.1/lib",
                                         "rubygems/lib", "kramdown-1.2.0/lib", "vantrel_collections",
                                         "custom-liquid-inheritance/lib", "i18n-0.6.9/lib", "liquid-2.4.1/lib"});
    // One entry's render has a limit of its own below the run's, so that an entry that takes
    // too long is that entry's issue and the others are indexed. In seconds, with "." whatever
    // the locale: the runner's Float() takes no other decimal point.
    const auto entryTime = std::min<std::chrono::milliseconds>(toolLimits::kCollectionEntryTime, toolLimits::time() / 2);
    arguments.insert(arguments.end(),
                     {function, ToolResources::nodeRuntime().string(),
                      yamlScript(), normalisedRoot, with,
                      "debug", ignoreList, text::decimalText(entryTime.count() / 1000.0)});

    std::string line = "Vantrel Collections: " + library;
    for (const auto& argument : arguments) line += " " + argument;
    logDebug(line);

    ToolRunOptions options;
    options.systemRuby = true;
    ToolRun run = runTool(library, arguments, "collections_runner.rb", options);
    if (auto failed = run.failure(); !failed.empty()) return {wholeRunResult(failed)};
    // Standard error is read and discarded.
    return mapAnswer(run.outputNotUtf8 ? text::replacingInvalidUtf8(run.rawOutput) : run.output);
}

std::vector<CompileResult> CollectionEngine::mapAnswer(const std::string& output) {
    if (output.empty()) return {};
    JsonParse parsed = json::parse(output);
    if (!parsed) {
        std::string rest = removeLineBreaks(output);
        const size_t first = rest.find_first_not_of("\r\n");
        if (first == std::string::npos) return {};
        return {wholeRunResult(output)};
    }
    std::vector<CompileResult> results;
    const ordered_json& answer = *parsed.value;
    if (!answer.is_object()) return results;
    if (auto errors = answer.find("errors"); errors != answer.end() && errors->is_object()) {
        for (const auto& [path, message] : errors->items()) {
            CompileResult result;
            result.filePath = path;
            result.exception = message.is_string() ? message.get<std::string>() : json::dump(message);
            results.push_back(std::move(result));
        }
    }
    if (auto successes = answer.find("successes"); successes != answer.end() && successes->is_object()) {
        for (const auto& [path, ignored] : successes->items()) {
            CompileResult result;
            result.filePath = path;
            result.output = "ok";
            results.push_back(std::move(result));
        }
    }
    return results;
}

}  // namespace vantrel
