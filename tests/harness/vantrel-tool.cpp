// Developer harness: runs one tool engine and prints its result as JSON. Not shipped.
//
//   vantrel-tool run --rule error-stream|empty-output|marker=TEXT -- PROGRAM ARGS...
//   vantrel-tool liquid --text T --model JSON --root R --templates T [--layout L] [--debug] [--ignores I]
//   vantrel-tool haml --project P --templates T --view V --model BASE64 [--debug]
//   vantrel-tool collections ROOT WITH [IGNORES]
//   vantrel-tool json PATH
//   vantrel-tool ruby-details [RUBY]
//   vantrel-tool scan OP [ARGS]             a text scanner on standard input (list: scan help)
//   vantrel-tool globimports FILE [--glob-reply TEXT]
//   vantrel-tool join FILE css|js ROOT
//   vantrel-tool todos view|public|jsOrCss|coffee|haml|custom FILE [REGEX]
//   vantrel-tool deps [--glob-reply TEXT] FILE...   the import table after updating for each FILE in
//                                                   turn, flattened, the Sass load paths, isImport
//   vantrel-tool compass-config ROOT [--debug]      makes ROOT/.compass/config.rb
// Style compilers (options after the paths):
//   vantrel-tool libsass SOURCE CSS [--line-numbers] [--options SASS_JSON]
//   vantrel-tool sass SOURCE CSS [--format F] [--line-numbers] [--options SASS_JSON] [--root R]
//                [--ruby R] [--gems G] [--custom-ruby] [--specified] [--auto-ruby TEXT]
//   vantrel-tool compass ROOT [--ruby P] [--gems G] [--custom-ruby] [--auto-ruby TEXT]
//   vantrel-tool less SOURCE CSS ROOT [--line-numbers] [--source-map]
//   vantrel-tool stylus SOURCE [--line-numbers]
//   vantrel-tool glob FOLDER PATTERN                the globbing engine's answer
// Script, minify, lint and encode tools:
//   vantrel-tool coffee SOURCE [--bare]
//   vantrel-tool uglify FILE | uglify-live FILE | cleancss FILE | jsonlint FILE | svgo FILE
//   vantrel-tool jsonlint-each FILE...              one run for every file: an array of results
//   vantrel-tool jshint ARGS...                     also prints the argument list after the call
//   vantrel-tool prefix BROWSERS INPUT ROOT SOURCEMAP
//   vantrel-tool base64 FILE ROOT
//   vantrel-tool ftp LOCAL REMOTE HOST PORT USER IGNORE SECURE [BOUNDS]   the password on standard input
//                                                   (one final line break removed)
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/UtilitiesSettings.h"
#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Json.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/ProjectWatcher.h"
#include "tools/BaseSixtyFourEngine.h"
#include "tools/CleanCssEngine.h"
#include "tools/CoffeeEngine.h"
#include "tools/CollectionEngine.h"
#include "tools/CompassBinEngine.h"
#include "tools/CustomRubyEngine.h"
#include "tools/FtpEngine.h"
#include "tools/GlobbingEngine.h"
#include "tools/HamlMainBinEngine.h"
#include "tools/JSLintEngine.h"
#include "tools/JSONCompiler.h"
#include "tools/JSONLintEngine.h"
#include "tools/LessEngine.h"
#include "tools/LibSassEngine.h"
#include "tools/LiquidEngine.h"
#include "tools/PrefixerEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/StylusEngine.h"
#include "tools/SvgEngine.h"
#include "tools/ToolRun.h"
#include "tools/UglifyEngine.h"
#include "pipeline/ImportGraph.h"

using namespace vantrel;

namespace {

// Builds the object most commands print for an engine result: filePath, exception and output are
// always present, and "line" is added only when the result carries one. A reader tells "no line"
// by the key being absent, not by a null. ordered_json keeps these keys in insertion order.
ordered_json toJson(const CompileResult& r) {
    ordered_json out{{"filePath", r.filePath}, {"exception", r.exception}, {"output", r.output}};
    if (r.line) out["line"] = *r.line;
    return out;
}

// Prints the summary of every command to standard error and returns 2. main and the subcommand
// helpers return it whenever the command is unknown or its arguments do not fit, so a bad call
// exits 2 and writes nothing to standard output.
int usage() {
    std::cerr << "usage: vantrel-tool run --rule R -- PROGRAM ARGS | liquid ... | haml ... | collections ROOT WITH "
                 "[IGNORES] | json PATH | ruby-details [RUBY] | scan OP [ARGS] | globimports FILE [--glob-reply TEXT] "
                 "| join FILE css|js ROOT | todos KIND FILE [REGEX] | deps [--glob-reply TEXT] FILE... | "
                 "compass-config ROOT [--debug] | libsass SOURCE CSS [OPTIONS] | sass SOURCE CSS [OPTIONS] | "
                 "compass ROOT [OPTIONS] | less SOURCE CSS ROOT [OPTIONS] | stylus SOURCE [--line-numbers] | "
                 "glob FOLDER PATTERN | coffee SOURCE [--bare] | uglify FILE | uglify-live FILE | "
                 "cleancss FILE | jshint ARGS | jsonlint FILE | jsonlint-each FILE... | prefix BROWSERS INPUT ROOT SOURCEMAP | base64 FILE ROOT | "
                 "svgo FILE | ftp LOCAL REMOTE HOST PORT USER IGNORE SECURE [BOUNDS]\n";
    return 2;
}

// Reads standard input to end of file, line breaks included, and blocks until the writer closes
// the stream. The scan, getImports-style and ftp paths each call it at most once, because only one
// branch runs per invocation.
std::string readStandardInput() {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

using DP = DraventopParser;
using TextToList = std::vector<std::string> (*)(std::string_view);
using TextToText = std::string (*)(std::string_view);

// Maps names to the DraventopParser operations that take only the text and return a list. The
// table is a function-local static, built on the first call. scan dispatches to these only when no
// argument follows the operation name.
const std::map<std::string, TextToList>& listScanners() {
    static const std::map<std::string, TextToList> table{
        {"getCompassFilepath", DP::getCompassFilepath},
        {"getCompassRequire", DP::getCompassRequire},
        {"getCompassErrors", DP::getCompassErrors},
        {"getCompassErrorFile", DP::getCompassErrorFile},
        {"viewToDos", DP::viewToDos},
        {"sassStylusLessToDos", DP::sassStylusLessToDos},
        {"commonToDos", DP::commonToDos},
        {"coffeeToDos", DP::coffeeToDos},
        {"hamlToDos", DP::hamlToDos},
        {"commonToDosWhole", DP::commonToDosWhole},
        {"getRawForLiquid", DP::getRawForLiquid},
        {"getBlocksForLiquid", DP::getBlocksForLiquid},
        {"getCustomModelPathForLiquid", DP::getCustomModelPathForLiquid},
        {"getLiquidBlocks", DP::getLiquidBlocks},
        {"getLiquidTags", DP::getLiquidTags},
        {"getLiquidStyleTags", DP::getLiquidStyleTags},
        {"getLiquidScriptTags", DP::getLiquidScriptTags},
        {"getLiquidAssetTags", DP::getLiquidAssetTags},
        {"getLiquidTagsForLiquid", DP::getLiquidTagsForLiquid},
        {"getPartialsForLiquid", DP::getPartialsForLiquid},
    };
    return table;
}

// Maps names to the text-to-text operations, looked up by scan after listScanners. As with the
// list table, an entry matches only when the operation is given alone.
const std::map<std::string, TextToText>& textScanners() {
    static const std::map<std::string, TextToText> table{
        {"getCompassCSSPath", DP::getCompassCSSPath},
        {"getCompassSassPath", DP::getCompassSassPath},
        {"stripJSComments", DP::stripJSComments},
        {"stripComments", DP::stripComments},
        {"cleanOutDependentLineComments", DP::cleanOutDependentLineComments},
        {"stripRawForLiquid", DP::stripRawForLiquid},
        {"removeBlocksForLiquid", DP::removeBlocksForLiquid},
        {"getNameOfBlockForLiquid", DP::getNameOfBlockForLiquid},
        {"getContentOfBlockForLiquid", DP::getContentOfBlockForLiquid},
        {"removeCommentsForLiquid", DP::removeCommentsForLiquid},
        {"removeLiquidTagsForLiquid", DP::removeLiquidTagsForLiquid},
        {"stripOutLayoutNone", DP::stripOutLayoutNone},
        {"getLayoutPathForLiquid", DP::getLayoutPathForLiquid},
        {"stripCustomModelPathForLiquid", DP::stripCustomModelPathForLiquid},
        {"stripContentTypeForLiquid", DP::stripContentTypeForLiquid},
        {"getPartialsPathForLiquid", DP::getPartialsPathForLiquid},
    };
    return table;
}

// A text operation of DraventopParser on standard input; nothing when OP or its arguments
// are unknown.
std::optional<ordered_json> scan(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    const std::string& op = args[0];
    // extra counts the words after OP, and each operation accepts exactly its own count. For
    // example, "scan getImports X" has extra 1 and matches, while "scan getImports" has extra 0,
    // falls through to nullopt, and main then exits through usage.
    const size_t extra = args.size() - 1;
    if (auto it = listScanners().find(op); it != listScanners().end() && extra == 0)
        return ordered_json(it->second(readStandardInput()));
    if (auto it = textScanners().find(op); it != textScanners().end() && extra == 0)
        return ordered_json(it->second(readStandardInput()));
    if (op == "getImports" && extra == 1) return ordered_json(DP::getImports(readStandardInput(), args[1]));
    if (op == "getCompassComment" && extra == 2)
        return ordered_json(DP::getCompassComment(readStandardInput(), args[1], args[2]));
    if (op == "customToDos" && extra == 1) return ordered_json(DP::customToDos(readStandardInput(), args[1]));
    if (op == "getLessImports" && extra == 0) {
        ordered_json out = ordered_json::object();
        // The name/statement pairs become one JSON object. If a name repeats, the assignment
        // overwrites it, so the later statement is kept.
        for (auto& [name, statement] : DP::getLessImports(readStandardInput())) out[name] = statement;
        return out;
    }
    if (op == "getContentTypeForLiquid" && extra == 0) {
        auto type = DP::getContentTypeForLiquid(readStandardInput());
        // Prints JSON null when the parser finds no content type, and the type's text otherwise.
        return type ? ordered_json(*type) : ordered_json(nullptr);
    }
    if (op == "getDependentException" && extra == 0) {
        // getDependentException works on a CompileResult in place. Standard input is placed in
        // exception, and afterwards type, filePath, line and exception are all printed from
        // whatever the parser left there, with line as null when it is unset.
        CompileResult result;
        result.exception = readStandardInput();
        DP::getDependentException(result);
        return ordered_json{{"type", result.type},
                            {"filePath", result.filePath},
                            {"line", result.line ? ordered_json(*result.line) : ordered_json(nullptr)},
                            {"exception", result.exception}};
    }
    return std::nullopt;
}

// Replies with one text to every expansion and keeps what it was asked.
class FixedReplyGlobs : public GlobExpander {
public:
    explicit FixedReplyGlobs(std::string reply) : reply_(std::move(reply)) {}
    std::string run(const std::string& folder, const std::string& pattern) override {
        // Records each call as {folder, pattern} in call order and answers with the same text
        // every time. calls is public so deps and globimports can print it after their run.
        calls.push_back({{"folder", folder}, {"pattern", pattern}});
        return reply_;
    }
    ordered_json calls = ordered_json::array();

private:
    std::string reply_;
};

std::optional<ordered_json> toDos(const std::vector<std::string>& args) {
    // Needs at least KIND and FILE; the exact count is then checked per kind below.
    if (args.size() < 2) return std::nullopt;
    const std::string& kind = args[0];
    const std::string& file = args[1];
    static const std::map<std::string, TextToList> scanners{
        {"view", DP::viewToDos},     {"public", DP::sassStylusLessToDos}, {"jsOrCss", DP::commonToDos},
        {"coffee", DP::coffeeToDos}, {"haml", DP::hamlToDos},
    };
    const std::string text = Utilities::stringWithContentsOfFile(file);
    std::vector<std::string> found;
    bool custom = false;
    if (auto it = scanners.find(kind); it != scanners.end() && args.size() == 2) {
        found = it->second(text);
    } else if (kind == "custom" && args.size() == 3) {
        found = DP::customToDos(text, args[2]);
        custom = true;
    } else {
        return std::nullopt;
    }
    ordered_json out = ordered_json::array();
    // Each message becomes one object carrying the file path exactly as it was given on the
    // command line.
    for (auto& message : found) out.push_back({{"file", file}, {"message", message}, {"custom", custom}});
    return out;
}

// "--name value" pairs and "--flag" flags (a flag is followed by another option or nothing).
std::map<std::string, std::string> options(const std::vector<std::string>& args) {
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < args.size(); ++i) {
        // Words that do not start with "--" are skipped unless they follow a name, so "a --x b c"
        // gives {x: b} and drops a and c.
        if (args[i].rfind("--", 0) != 0) continue;
        // A name followed by another option or by nothing is a flag set to "true": "--debug --root
        // R" gives debug=true, root=R. A repeated name keeps its last value.
        bool hasValue = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
        std::string name = args[i].substr(2);
        found[name] = hasValue ? args[++i] : "true";
    }
    return found;
}

ordered_json toJson(const std::vector<Dependent>& records) {
    ordered_json out = ordered_json::array();
    // Prints each dependency record as target, watch and type, in the table's order.
    for (const auto& r : records) out.push_back({{"target", r.target}, {"watch", r.watch}, {"type", r.type}});
    return out;
}

// The type the build pass gives a source, or "" for a file it passes over.
std::string dependencyType(const std::string& file) {
    // The extension is lowercased, so "A.SCSS" gives "scss". The extension test runs before the
    // ".van" tests, so "a.van.css.scss" is "scss". The ".van.css" and ".van.js" tests match
    // anywhere in the path, ignoring case.
    const std::string ext = asciiLowercased(text::extensionOf(file));
    if (ext == "sass" || ext == "scss" || ext == "less" || ext == "styl") return ext;
    if (containsIgnoringCase(file, ".van.css")) return "css";
    if (containsIgnoringCase(file, ".van.js")) return "js";
    return "";
}

std::optional<ordered_json> deps(const std::vector<std::string>& args) {
    std::optional<std::string> reply;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        // --glob-reply may appear anywhere among the files, and the last one given wins. A
        // trailing --glob-reply with no value makes the whole command a usage error.
        if (args[i] == "--glob-reply") {
            if (i + 1 >= args.size()) return std::nullopt;
            reply = args[++i];
        } else {
            // Each path is made absolute and lexically normalised, so "./a/../b.scss" and "b.scss"
            // name the same file in the table and in isImport.
            files.push_back(std::filesystem::absolute(args[i]).lexically_normal().string());
        }
    }
    if (files.empty()) return std::nullopt;
    FixedReplyGlobs fixed(reply.value_or(""));
    GlobbingEngine real;
    // With a reply given, the fixed expander replaces real globbing, which makes the glob answers
    // and the recorded calls predictable.
    GlobExpander& globs = reply ? static_cast<GlobExpander&>(fixed) : real;
    const ConfigValues settings;
    DependentTable table;
    // The table is moved into each call and replaced by its result, so each file's update builds
    // on the table left by the files before it. Files with no type are skipped here.
    for (const auto& file : files) {
        const std::string type = dependencyType(file);
        if (type.empty()) continue;
        table = importGraph::getAddAndRemoveDependentsIn(std::move(table), file, type, settings,
                                                         ordered_json::object(), globs);
    }
    // The flattened hierarchy comes from the table's records. Load paths and isImport are both
    // worked out from it, not from the raw table.
    const auto flat = importGraph::workOutHierarchy(importGraph::recordsOf(table));
    const auto flatRecords = importGraph::recordsOf(flat);
    ordered_json out = {{"table", toJson(importGraph::recordsOf(table))},
                        {"flat", toJson(flatRecords)},
                        {"loadPaths", importGraph::getLoadPaths(flat, {"sass", "scss"})},
                        {"isImport", ordered_json::object()}};
    // Every given file gets an isImport entry, including files skipped above for having no type.
    for (const auto& file : files) out["isImport"][file] = importGraph::isImport(file, flatRecords);
    // "calls" is printed only with --glob-reply, because only the fixed expander records calls.
    if (reply) out["calls"] = fixed.calls;
    return out;
}

std::optional<ordered_json> compassConfig(const std::vector<std::string>& args) {
    // Accepts exactly "ROOT" or "ROOT --debug"; any other shape is a usage error.
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--debug")) return std::nullopt;
    ConfigValues settings;
    std::string root = args[0];
    // The root is given a trailing slash, so "site" becomes "site/". settings.root and the config
    // file path below both use this form.
    if (!root.ends_with("/")) root += "/";
    settings.root = root;
    settings.debug = args.size() == 2;
    // The creator's returned text is printed as "result", and the file is read back separately to
    // show what was actually written.
    const std::string result = Utilities::compassConfigCreate(settings);
    const std::filesystem::path file = std::filesystem::path(root) / ".compass/config.rb";
    std::error_code ec;
    // The error_code overload keeps exists from throwing on an unreadable path. When the file is
    // not there, "file" is null.
    return ordered_json{{"result", result},
                        {"file", std::filesystem::exists(file, ec)
                                     ? ordered_json(Utilities::stringWithContentsOfFile(file))
                                     : ordered_json(nullptr)}};
}

// The leading arguments before the first option, and the options after them; nothing when there
// are not exactly `count` of the former.
std::optional<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> pathsAndOptions(
    const std::vector<std::string>& args, size_t count) {
    size_t first = 0;
    while (first < args.size() && args[first].rfind("--", 0) != 0) ++first;
    // For "sass a.scss out.css --format scss" first is 2, which fits. For "sass a.scss --x" first
    // is 1, and with a count of 2 that returns nothing. Positional words placed after the first
    // option go to options, which skips them.
    if (first != count) return std::nullopt;
    return std::make_pair(std::vector<std::string>(args.begin(), args.begin() + static_cast<long>(first)),
                          options(std::vector<std::string>(args.begin() + static_cast<long>(first), args.end())));
}

std::optional<ordered_json> sassOptionsFrom(const std::map<std::string, std::string>& o) {
    auto it = o.find("options");
    // With no --options the Sass options are an empty object. Text that fails to parse returns
    // nothing, which becomes a usage error.
    if (it == o.end()) return ordered_json::object();
    auto parsed = json::parse(it->second);
    if (!parsed) return std::nullopt;
    return *parsed.value;
}

// The style compiler commands; nothing when the arguments do not fit.
std::optional<ordered_json> styleCompiler(const std::string& command, const std::vector<std::string>& args) {
    if (command == "libsass" || command == "sass") {
        auto parsed = pathsAndOptions(args, 2);
        if (!parsed) return std::nullopt;
        // o is a non-const copy, so o["root"] and similar lookups below insert an empty string for
        // a missing key. That makes root, auto-ruby, and compass's ruby and gems default to "".
        auto& [paths, o] = *parsed;
        auto sassOptions = sassOptionsFrom(o);
        if (!sassOptions) return std::nullopt;
        if (command == "libsass") {
            // The project: "--root" when given, else the folder of the CSS.
            const std::filesystem::path root = o.count("root") ? std::filesystem::path(o["root"])
                                                               : std::filesystem::path(paths[1]).parent_path();
            return toJson(LibSassEngine().compile(paths[0], o.count("line-numbers") > 0, *sassOptions, paths[1], root));
        }
        SassBinEngine::Call call;
        call.source = paths[0];
        call.outputCssPath = paths[1];
        // Without --format the source's extension is used, so "a.scss" gives "scss".
        call.format = o.count("format") ? o["format"] : text::extensionOf(paths[0]);
        call.lineNumbers = o.count("line-numbers") > 0;
        call.sassOptions = *sassOptions;
        call.root = o["root"];
        if (o.count("ruby")) call.rubyPath = o["ruby"];
        if (o.count("gems")) call.gemPath = o["gems"];
        call.customRuby = o.count("custom-ruby") > 0;
        call.specifiedRubyPaths = o.count("specified") > 0;
        call.autoRuby = o["auto-ruby"];
        return toJson(SassBinEngine().compile(call));
    }
    if (command == "compass") {
        auto parsed = pathsAndOptions(args, 1);
        if (!parsed) return std::nullopt;
        auto& [paths, o] = *parsed;
        // Passes ROOT, then ruby, gems, the custom-ruby flag and auto-ruby, each "" when absent.
        return toJson(CompassBinEngine().run(paths[0], o["ruby"], o["gems"], o.count("custom-ruby") > 0, o["auto-ruby"]));
    }
    if (command == "less") {
        auto parsed = pathsAndOptions(args, 3);
        if (!parsed) return std::nullopt;
        auto& [paths, o] = *parsed;
        // The positional order is SOURCE, CSS, ROOT. The engine receives them as source,
        // line-numbers flag, CSS, source-map flag, ROOT.
        return toJson(LessEngine().transformFileToCssString(paths[0], o.count("line-numbers") > 0, paths[1],
                                                            o.count("source-map") > 0, paths[2]));
    }
    if (command == "stylus") {
        auto parsed = pathsAndOptions(args, 1);
        if (!parsed) return std::nullopt;
        return toJson(StylusEngine().transformFileToCssString(parsed->first[0], parsed->second.count("line-numbers") > 0));
    }
    // glob takes exactly FOLDER and PATTERN, with no options, and prints the engine's answer text.
    if (command == "glob" && args.size() == 2) return ordered_json{{"answer", GlobbingEngine().run(args[0], args[1])}};
    return std::nullopt;
}

// The script, minify, lint and encode tools; nothing when the arguments do not fit.
std::optional<ordered_json> scriptTool(const std::string& command, std::vector<std::string> args) {
    // --bare is accepted only as the second word, and the engine is told bare when exactly two
    // words were given.
    if (command == "coffee" && (args.size() == 1 || (args.size() == 2 && args[1] == "--bare")))
        return toJson(CoffeeEngine().transformFileToJsString(args[0], args.size() == 2));
    if (command == "uglify" && args.size() == 1) return toJson(UglifyEngine().uglify(args[0]));
    if (command == "uglify-live" && args.size() == 1) {
        UglifyEngine engine;
        ordered_json out = toJson(engine.uglifyLiveReload(args[0]));
        // The engine's liveReloadScript field, read after the call, is printed beside the result.
        out["liveReloadScript"] = engine.liveReloadScript;
        return out;
    }
    if (command == "cleancss" && args.size() == 1) return toJson(CleanCssEngine().compress(args[0]));
    if (command == "jshint") {
        // jshint has no arity check: every word is passed to the linter, and the list is printed
        // back as "arguments".
        ordered_json out = toJson(JSLintEngine().lintFiles(args));
        out["arguments"] = args;
        return out;
    }
    if (command == "jsonlint" && args.size() == 1) return toJson(JSONLintEngine().parse(args[0]));
    if (command == "jsonlint-each" && !args.empty()) {
        ordered_json out = ordered_json::array();
        // jsonlint-each lints all files in one parseAll call and prints one result object per
        // entry, in the order returned.
        for (const auto& result : JSONLintEngine().parseAll(args)) out.push_back(toJson(result));
        return out;
    }
    if (command == "prefix" && args.size() == 4) return toJson(PrefixerEngine().prefix(args[0], args[1], args[2], args[3]));
    if (command == "base64" && args.size() == 2) return toJson(BaseSixtyFourEngine().encode(args[0], args[1]));
    if (command == "svgo" && args.size() == 1) return toJson(SvgEngine().encode(args[0]));
    // ftp takes seven words, or eight when BOUNDS is given; with seven, the engine receives "" for
    // BOUNDS.
    if (command == "ftp" && (args.size() == 7 || args.size() == 8)) {
        std::string password = readStandardInput();
        // Only one final "\n" is removed, so input "pw\r\n" leaves "pw\r". The password goes to
        // the engine between USER and IGNORE.
        if (!password.empty() && password.back() == '\n') password.pop_back();
        return toJson(FtpEngine().start(args[0], args[1], args[2], args[3], args[4], password, args[5], args[6],
                                        args.size() == 8 ? args[7] : ""));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // args holds only the words after the command name; every branch below indexes from there.
    std::vector<std::string> args(argv + 2, argv + argc);
    ordered_json out;

    if (command == "run") {
        std::string rule = "error-stream";
        size_t i = 0;
        // Options are read only before "--", and the rule defaults to error-stream. A "--rule"
        // without a following word is ignored.
        for (; i < args.size() && args[i] != "--"; ++i) {
            if (args[i] == "--rule" && i + 1 < args.size()) rule = args[++i];
        }
        // There must be a PROGRAM after "--". Everything after PROGRAM becomes its argument list.
        if (i + 1 >= args.size()) return usage();
        std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 2, args.end());
        // The program name is passed twice: once as the program to start and once as the third
        // argument.
        ToolRun run = runTool(args[i + 1], rest, args[i + 1]);
        CompileResult result;
        // "marker=ERROR" gives the marker text "ERROR", everything after the first seven
        // characters. Any other rule name is a usage error.
        if (rule == "error-stream") result = errorStreamRule(run);
        else if (rule == "empty-output") result = emptyOutputRule(run);
        else if (rule.rfind("marker=", 0) == 0) result = markerRule(run, rule.substr(7));
        else return usage();
        out = toJson(result);
        // outputNotUtf8 comes from the run itself, not from the rule, and is added after the
        // result's keys.
        out["outputNotUtf8"] = run.outputNotUtf8;
    } else if (command == "liquid") {
        auto o = options(args);
        // A missing --model defaults to "{}", and every other missing option to "", since
        // operator[] inserts an empty value.
        out = toJson(LiquidEngine().compile(o["text"], o.count("model") ? o["model"] : "{}", o["root"],
                                            o["templates"], o["layout"], o.count("debug") > 0, o["ignores"]));
    } else if (command == "haml") {
        auto o = options(args);
        out = toJson(HamlMainBinEngine().run(o["project"], o["templates"], o["view"], o["model"], o.count("debug") > 0));
    } else if (command == "collections" && args.size() >= 2) {
        // Prints an array with one object per collection result; an optional third word is passed
        // as IGNORES, otherwise "".
        out = ordered_json::array();
        for (const auto& r : CollectionEngine().run(args[0], args[1], args.size() > 2 ? args[2] : ""))
            out.push_back(toJson(r));
    } else if (command == "json" && args.size() == 1) {
        out = toJson(JSONCompiler().compile(args[0]));
    } else if (command == "ruby-details") {
        // With no RUBY argument the engine is asked about "", and its JSON answer is printed as it
        // stands.
        out = CustomRubyEngine().details(args.empty() ? "" : args[0]);
    } else if (command == "scan") {
        auto result = scan(args);
        if (!result) return usage();
        out = std::move(*result);
    } else if (command == "globimports" && !args.empty()) {
        const std::string& file = args[0];
        // Options are read only after FILE, so "--glob-reply" must follow the file path.
        auto o = options(std::vector<std::string>(args.begin() + 1, args.end()));
        const std::string text = Utilities::stringWithContentsOfFile(file);
        const std::string extension = text::extensionOf(file);
        const ConfigValues settings;
        // With --glob-reply, the recorded expansion calls are printed beside the text, as deps
        // does.
        if (o.count("glob-reply")) {
            FixedReplyGlobs globs(o["glob-reply"]);
            out = {{"text", DP::getGlobbingImports(text, extension, file, settings, ordered_json::object(), globs)}};
            out["calls"] = globs.calls;
        } else {
            GlobbingEngine engine;
            out = {{"text", DP::getGlobbingImports(text, extension, file, settings, ordered_json::object(), engine)}};
        }
    } else if (command == "join" && args.size() == 3 && (args[1] == "css" || args[1] == "js")) {
        std::string error;
        // buildFromImports fills error through the reference, and "error" is printed even when the
        // text came back.
        const std::string text = DP::buildFromImports(args[0], args[1], error, args[2]);
        out = {{"text", text}, {"error", error}};
    } else if (command == "deps" || command == "compass-config") {
        auto result = command == "deps" ? deps(args) : compassConfig(args);
        if (!result) return usage();
        out = std::move(*result);
    } else if (auto style = styleCompiler(command, args)) {
        out = std::move(*style);
    } else if (auto script = scriptTool(command, args)) {
        out = std::move(*script);
    } else if (command == "todos") {
        auto result = toDos(args);
        if (!result) return usage();
        out = std::move(*result);
    } else {
        return usage();
    }
    // Everything that reaches here exits 0 with pretty-printed JSON, even when the result holds an
    // exception; only usage errors exit 2.
    std::cout << json::pretty(out) << "\n";
    return 0;
}
