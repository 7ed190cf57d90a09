// The compile steps: one source each, with everything that follows from it (output or error
// stylesheet, Base64, prefixing, the minified copy, activity lines, the refresh), the Compass
// set-up, the output paths and the walkers the pass uses.
#include "pipeline/CompileSteps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/CompileEngines.h"
#include "pipeline/FileTimes.h"
#include "pipeline/PassFiles.h"
#include "pipeline/ToDoCollectors.h"
#include "pipeline/WatchedFolders.h"
#include "pipeline/ProjectWatcher.h"
#include "platform/ToolResources.h"
#include "tools/JSONCompiler.h"
#include "tools/LessEngine.h"
#include "tools/LibSassEngine.h"

namespace vantrel {
namespace fs = std::filesystem;
using fileTimes::modifiedNs;
using fileTimes::nowNs;
using fileTimes::setModifiedNs;
namespace {

using passFiles::cacheDate;
using passFiles::exists;
using passFiles::fileName;
using passFiles::folderOf;
using passFiles::removeFile;
using passFiles::replacingAllIgnoringCase;

// Ruby expression that stands for the project folder in ".compass/config.rb": setupCompass writes
// it into the settings file in place of the literal path, and compileCompass swaps it back for the
// quoted root before the folders are parsed.
constexpr const char* kCompassPathExpression = R"(File.expand_path("..",File.dirname(__FILE__)))";

// Drops the last extension only when the dot lies inside the final name and is not its first
// character. For example, "a/b.scss" gives "a/b", while ".env", "dir/.x" and "a.b/c" (where the
// dot comes before the slash) come back unchanged.
std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    auto slash = name.rfind('/');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) return name;
    return name.substr(0, dot);
}

// The path with every occurrence of R's text removed.
std::string rootRelative(const std::string& path, const std::string& root) {
    // The text is removed wherever it appears, not only as a prefix. Root "/p" and path
    // "/p/css/a.css" give "/css/a.css", keeping the leading slash.
    return text::replacingAll(path, root, "");
}

// Makes the output's folder, but never one that a link on the way would put outside the project
// (the write that follows is then refused, with its issue). The folders are made by the write
// rule's walk from the project's real root, so that a folder on the way swapped for a link out
// meanwhile makes nothing where it leads.
bool makeParent(const PassState& pass, const std::string& path) {
    // Every caller here ignores the result. A refused folder shows up only when the following
    // writeText is refused and files its issue.
    return passFiles::makeFolder(pass, fs::path(path).parent_path().string(), "compile");
}

// Packs the target, the file it is made from and the type label into one write request under the
// "compile" origin. It returns whether the file was written, and callers stop their step on false.
bool writeText(PassState& pass, const std::string& path, const std::string& text, const std::string& madeFrom,
               std::string_view type) {
    return passFiles::writeText(pass, {path, madeFrom, type}, text, "compile");
}

// A JSON value that counts as on: true or the number 1.
bool isOn(const ordered_json* value) {
    // A null, a string such as "true", or any number other than 1 (2, 0.5) all count as off.
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() == 1.0;
    return false;
}

// A map file that a style compiler writes itself falls under the write rule too: one the rule
// refuses is not made (the compile runs without it) and gets its issue; a map allowed again
// clears the issue an earlier refusal filed.
bool mapMayBeWritten(PassState& pass, const std::string& map, std::string_view type) {
    // A refused map is settled as a refused write here, so its issue is filed in this check's
    // wording. The caller then compiles without a map.
    if (auto refused = projectWrite::refusal(pass.root, map)) {
        passFiles::settleWrite(pass, map, type, *refused, "compile");
        return false;
    }
    // Not written yet (the compiler writes it): only the earlier refusal's issue goes.
    if (passFiles::issueListed(pass, map)) pass.processedPaths.push_back(map);
    return true;
}

// A map that the compiler's engine wrote itself at the end of the compile, under the write rule
// at that moment, is settled as every write of the pass: written, it is the pass's own and clears
// an earlier issue; refused (a link made at its name while the compile ran), it is logged and is
// the map's one issue in this pass, in the wording of the check made before the compile.
void settleMap(PassState& pass, const CompileResult& result, std::string_view type) {
    // When the engine reports no side file (no map asked for, or a Stylus compile), there is
    // nothing to settle.
    if (result.sideFile.empty()) return;
    // An empty failure text means the engine's write went through, so the map is settled as
    // written.
    passFiles::settleWrite(pass, result.sideFile, type,
                           result.sideFileFailure.empty() ? std::nullopt : std::optional<std::string>(result.sideFileFailure),
                           "compile");
}

// The Sass options with every spelling of "sourceMap" off.
ordered_json withoutSourceMap(ordered_json options) {
    // Options that are not an object are passed back as they are. Keys are compared after
    // lowercasing, so "SourceMap" and "sourcemap" are both switched off. The caller's config.sass
    // is untouched because the options arrive by value.
    if (!options.is_object()) return options;
    for (auto& [key, value] : options.items())
        if (asciiLowercased(key) == "sourcemap") value = false;
    return options;
}

// Stands in for every engine: each call returns a result carrying only the source or file path it
// was given and kNoCompileTools as its exception, with no output. The steps then take their error
// branch, such as the error stylesheet.
class NoCompileEngines final : public CompileEngines {
    static CompileResult fail(const std::string& path) {
        CompileResult r;
        r.filePath = path;
        r.exception = kNoCompileTools;
        return r;
    }

public:
    CompileResult libSass(const std::string& s, bool, const ordered_json&, const std::string&) override { return fail(s); }
    CompileResult rubySass(const RubySassCall& call) override { return fail(call.source); }
    CompileResult less(const std::string& s, bool, const std::string&, bool, const std::string&) override { return fail(s); }
    CompileResult stylus(const std::string& s, bool) override { return fail(s); }
    CompileResult compass(const std::string& f, const std::string&, const std::string&, bool,
                          const std::string&) override {
        return fail(f);
    }
    CompileResult coffee(const std::string& s, bool) override { return fail(s); }
    CompileResult cleanCss(const std::string& f) override { return fail(f); }
    CompileResult uglify(const std::string& f) override { return fail(f); }
    CompileResult base64(const std::string& f, const std::string&) override { return fail(f); }
    CompileResult prefix(const std::string&, const std::string& f, const std::string&, const std::string&) override {
        return fail(f);
    }
};

}  // namespace

// Hands the caller sole ownership of a fresh NoCompileEngines.
std::unique_ptr<CompileEngines> makeNoCompileEngines() { return std::make_unique<NoCompileEngines>(); }

// ---- Paths -------------------------------------------------------------------------------------

std::optional<std::string> compileSteps::outputFolderInRoot(const std::string& root, const std::string& folder) {
    // Trailing slashes are trimmed from the root (a lone "/" is kept), the folder is joined on and
    // the result normalised lexically, with links not resolved. Root "/p/" with "css/../out" gives
    // "/p/out", and "../x" gives "/x", which is refused with nullopt.
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const fs::path joined = fs::path(text::joinPath(base, folder)).lexically_normal();
    std::string out = joined.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out == base) return out;
    // Checking against the root plus "/" stops a sibling such as "/p2/css" from passing as inside
    // root "/p".
    if (!out.starts_with(base + "/")) return std::nullopt;
    return out;
}

std::string compileSteps::outputOutsideProject(const std::string& folder) {
    // Issue wording for an output folder that outputFolderInRoot refuses.
    return "The output folder \"" + folder + "\" lies outside the project";
}

std::string compileSteps::sortOutCompiledPath(const std::string& root, const std::string& file,
                                              const std::optional<std::string>& outputPath,
                                              const std::string& extension) {
    // The marker for extension "css" is ".css.". Inside the root part, "a.css.scss" becomes
    // "a.scss", so the output is "a.css" and not "a.css.css".
    const std::string marker = "." + asciiLowercased(extension) + ".";
    const std::string path = passFiles::changingInsideRoot(
        root, file, [&](const std::string& inside) { return replacingAllIgnoringCase(inside, marker, "."); });
    // With no output folder the compiled file sits beside its source, with only the extension
    // swapped.
    if (!outputPath) return withoutExtension(path) + "." + extension;
    // A folder that escapes the root falls back to the plain, unnormalised join, and the write
    // rule then decides on that path.
    std::string folder = outputFolderInRoot(root, *outputPath).value_or(text::joinPath(root, *outputPath));
    return text::joinPath(folder, withoutExtension(fileName(path)) + "." + extension);
}

std::vector<std::string> compileSteps::sourcesIn(const std::string& folder,
                                                 const std::vector<std::string>& extensions) {
    // Looks at one folder only, without recursing. Names starting with "." are skipped, the
    // lowercased extension must be in the list (so the list has to be lowercase), and only regular
    // files count.
    std::vector<std::string> found;
    std::error_code ec;
    // An error opening or advancing the walk ends it quietly, returning whatever was found so far
    // in directory order.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) continue;
        const std::string extension = asciiLowercased(text::extensionOf(name));
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError)) found.push_back(it->path().string());
    }
    return found;
}

std::vector<std::string> compileSteps::sourcesOfOutput(const std::string& output,
                                                       const std::vector<std::string>& candidates,
                                                       const std::function<std::string(const std::string&)>& outputOf) {
    // Keeps the candidates whose computed output equals the given one. They are then ranked
    // Sass/SCSS, Less, Stylus, others; within a language an all-lowercase extension comes before a
    // mixed-case one, and the full path settles ties. For example, "a.less" and "a.scss" sort as
    // "a.scss", "a.less".
    std::vector<std::string> sharing;
    for (const auto& candidate : candidates)
        if (outputOf(candidate) == output) sharing.push_back(candidate);
    const auto rank = [](const std::string& path) {
        const std::string extension = text::extensionOf(path);
        const std::string lower = asciiLowercased(extension);
        const int language = lower == "sass" || lower == "scss" ? 0 : lower == "less" ? 1 : lower == "styl" ? 2 : 3;
        return std::make_pair(language, extension == lower ? 0 : 1);
    };
    std::sort(sharing.begin(), sharing.end(), [&](const std::string& a, const std::string& b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    // Equal paths rank equally, so sorting puts duplicates next to each other and unique drops
    // them.
    sharing.erase(std::unique(sharing.begin(), sharing.end()), sharing.end());
    return sharing;
}

std::string compileSteps::sharedOutputIssue(const std::string& root, const std::string& holder,
                                            const std::string& source, const std::string& output) {
    // Names each file relative to the root, with leading slashes stripped, and in quotes.
    const auto named = [&root](const std::string& path) {
        std::string inside = passFiles::insideRoot(root, path);
        while (inside.starts_with("/")) inside.erase(0, 1);
        return "\"" + inside + "\"";
    };
    // Produces text of the form "<holder> and <source> both compile to <output>: it holds the
    // result of <holder>".
    return named(holder) + " and " + named(source) + " both compile to " + named(output) +
           ": it holds the result of " + named(holder);
}

// Only the part inside the root is changed, and the match is case-sensitive. ".bare." becomes ".",
// so "x.bare.js" gives "x.js".
std::string compileSteps::bareOutput(const std::string& root, const std::string& output) {
    return passFiles::changingInsideRoot(root, output,
                                         [](const std::string& inside) { return text::replacingAll(inside, ".bare.", "."); });
}

// A missing minified copy always counts as stale. An unreadable source date, or equal dates, count
// as not newer.
bool compileSteps::unminifiedIsNewer(const std::string& file, const std::string& minifiedPath) {
    auto minified = modifiedNs(minifiedPath);
    if (!minified) return true;
    auto unminified = modifiedNs(file);
    return unminified && *unminified > *minified;
}

// Outside the start-up pass a due minify is always run; the start-up pass redoes only stale
// copies.
bool compileSteps::minifyDue(const PassState& pass, const std::string& file, const std::string& minifiedPath) {
    return !pass.startup || unminifiedIsNewer(file, minifiedPath);
}

std::string compileSteps::errorStylesheet(const std::string& tool, const std::string& error) {
    // Builds a sheet that hides every element in the page and prints the tool name and escaped
    // error in monospace through body:before. The 28-space indent is only layout inside the
    // generated text.
    const std::string indent(28, ' ');
    return "body:before { \n" + indent + "white-space: pre; \n" + indent + "font-family: monospace; \n" + indent +
           "content: '" + tool + " " + Utilities::escape(error) + "'; } \n" + indent + "\n" + indent + "body * { \n" +
           indent + "display: none; \n" + indent + "} ";
}

// ---- Walkers and smaller operations ------------------------------------------------------------

std::vector<std::string> compileSteps::getAllFilesExcludingExtensions(const std::string& folder,
                                                                      const std::vector<std::string>& extensions) {
    // Walks recursively through walkVisible. The extension is lowercased and its dot dropped
    // before comparing, so a list entry of "css" excludes "A.CSS". A file with no extension is
    // kept unless the list holds "".
    std::vector<std::string> found;
    std::error_code ec;
    Utilities::walkVisible(fs::absolute(folder, ec), [&](const fs::path& path, bool isFolder) {
        if (isFolder) return;
        std::string extension = asciiLowercased(path.extension().string());
        if (!extension.empty()) extension.erase(0, 1);
        for (const auto& excluded : extensions)
            if (extension == excluded) return;
        found.push_back(path.string());
    });
    return found;
}

// Gathers every folder the visible walk reports below the given one, at any depth.
std::vector<std::string> compileSteps::getAllSubdirectories(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    Utilities::walkVisible(fs::absolute(folder, ec), [&](const fs::path& path, bool isFolder) {
        if (isFolder) found.push_back(path.string());
    });
    return found;
}

// Used for Sass, Less, Stylus and Compass sources alike; only CoffeeScript and the Less import
// walk use other collectors.
std::vector<ToDo> compileSteps::todoSASS(const std::string& path) { return toDoCollectors::publicToDos(path); }

std::vector<ToDo> compileSteps::todoCoffee(const std::string& path) { return toDoCollectors::jsOrCssToDos(path); }

// Import names are resolved against the importing file's folder, and names that are not a regular
// file are skipped. Imports go one level deep only. The imported files' to-dos come first, then
// the file's own.
std::vector<ToDo> compileSteps::todoLESS(const std::string& path) {
    std::vector<ToDo> out;
    const std::string folder = folderOf(path);
    for (const auto& [name, statement] : DraventopParser::getLessImports(Utilities::stringWithContentsOfFile(path))) {
        const std::string imported = text::joinPath(folder, name);
        std::error_code ec;
        if (!fs::is_regular_file(imported, ec)) continue;
        for (auto& todo : toDoCollectors::publicToDos(imported)) out.push_back(std::move(todo));
    }
    for (auto& todo : toDoCollectors::publicToDos(path)) out.push_back(std::move(todo));
    return out;
}

// Passes straight through to the given compiler; the result is whatever it returns.
CompileResult compileSteps::parseJson(const std::string& path, JSONCompiler& compiler) {
    return compiler.compile(path);
}

// ---- Style steps -------------------------------------------------------------------------------

namespace {

// What a Sass, Less or Stylus step does with its engine's result.
struct StyleStep {
    const char* tool;  // "Sass", "Less", "Stylus"
    const char* word;  // the debug banner's "sass", "less", "stylus"
};

}  // namespace

// The shared end of the Sass, Less and Stylus steps.
static CompileResult finishStyle(PassState& pass, const StyleStep& step, const std::string& source,
                                 const std::string& toPath, bool lineNumbers, const std::string& root,
                                 const ConfigValues& config, CompileResult result, std::vector<ToDo> todos) {
    // The to-dos are attached before any branch, so a failed compile still reports them.
    result.todos = std::move(todos);
    auto& engines = pass.watcher.engines();
    if (!result.succeeded()) {
        // The error text replaces the output, so the browser shows the failure where the
        // stylesheet would be.
        result.output = compileSteps::errorStylesheet(step.tool, result.exception);
        makeParent(pass, toPath);
        // The old date stays; a first error sheet is dated just before its source, so that the
        // next start still compiles (and reports) the source.
        auto date = modifiedNs(toPath);
        // A source dated T gives a first error sheet dated T minus one second (10^9 ns). If the
        // source date is unreadable, the current time minus one second is used.
        if (!date) date = modifiedNs(source).value_or(nowNs()) - 1000000000LL;
        // A refused write leaves the date and the minified copy as they were.
        if (writeText(pass, toPath, result.output, source, step.tool)) {
            setModifiedNs(toPath, *date);
            // The cache is updated after the date is reset, so it records the restored date and
            // not the write time.
            cacheDate(pass, toPath);
            // A minified copy goes when clean-css gives nothing for the error sheet; with no
            // copy there is nothing to ask it about.
            auto minified = Utilities::minPathDistinctFromSource(toPath);
            if (minified && exists(*minified)) {
                CompileResult compressed = engines.cleanCss(toPath);
                if (!compressed.succeeded() || compressed.output.empty()) removeFile(pass, *minified);
            }
        }
        // The failed result goes back with the error sheet as its output and its to-dos attached.
        return result;
    }

    std::string css = result.output;
    if (lineNumbers) {
        const std::string relative = rootRelative(source, root);
        css = std::string("/* [") + step.word + ", " + folderOf(relative) + ", " + fileName(source) + "] */\n" + css;
    }
    makeParent(pass, toPath);
    // A refused write ends the step: no activity line, Base64, prefixing, minifying or refresh
    // follows.
    if (!writeText(pass, toPath, css, source, step.tool)) return result;
    pass.watcher.updateActivityLog("Processed: " + fileName(source) + " to " + fileName(toPath));

    // The location check gates Base64, prefixing and minifying together.
    const bool inLocation = watchedFolders::canIProcessFileLocation(toPath, config);
    if (inLocation) {
        compileSteps::base64(pass, toPath);
        CompileResult prefixed = compileSteps::autoPrefix(pass, toPath);
        // Prefixing problems are only logged; they do not fail the compile.
        if (!prefixed.exception.empty()) logLine("autoprefix issue " + prefixed.exception);
    }
    auto minified = Utilities::minPathDistinctFromSource(toPath);
    // A minified copy is made only inside a processed location, when the copy's path differs from
    // the sheet's and minifyDue says it is due.
    if (inLocation && minified && compileSteps::minifyDue(pass, toPath, *minified)) {
        CompileResult compressed = engines.cleanCss(toPath);
        if (compressed.succeeded() && !compressed.output.empty()) {
            makeParent(pass, *minified);
            if (writeText(pass, *minified, compressed.output, toPath, "css")) {
                pass.watcher.updateActivityLog("Compressed: " + fileName(toPath) + " to " + fileName(*minified));
                // The minified sheet is refreshed, not toPath.
                pass.refreshes.stylesheet(rootRelative(*minified, root));
            }
        } else if (exists(*minified)) {
            removeFile(pass, *minified);
        }
    } else {
        // Reached when there is no minified copy to make or it is not due, so the compiled sheet
        // itself is refreshed.
        pass.refreshes.stylesheet(rootRelative(toPath, root));
    }
    return result;
}

CompileResult compileSteps::compileSASS(PassState& pass, const std::string& source, const std::string& toPath,
                                        const std::vector<std::string>& loadPaths, bool lineNumbers,
                                        const std::string& root, const ConfigValues& config) {
    // To-dos are collected before the compile, so they stay available whatever the engine does.
    auto todos = compileSteps::todoSASS(source);
    CompileResult result;
    // Only an "on" useLibSass (true or 1) picks LibSass; anything else goes to Ruby Sass.
    if (isOn(objectForCaseInsensitiveKey(config.sass, "useLibSass"))) {
        const bool sourceMap = isOn(objectForCaseInsensitiveKey(config.sass, "sourceMap"));
        // With a refused map, the compile runs on a copy of the options with sourceMap off, so
        // LibSass writes no map. An allowed map, or no map, keeps config.sass as it is.
        if (sourceMap && !mapMayBeWritten(pass, LibSassEngine::sourceMapPath(toPath), "Sass"))
            result = pass.watcher.engines().libSass(source, lineNumbers, withoutSourceMap(config.sass), toPath);
        else
            result = pass.watcher.engines().libSass(source, lineNumbers, config.sass, toPath);
    } else {
        RubySassCall call;
        call.source = source;
        // The lowercased extension, such as "scss" or "sass", is passed as the Sass syntax.
        call.format = asciiLowercased(text::extensionOf(source));
        call.loadPaths = loadPaths;
        call.lineNumbers = lineNumbers;
        call.debugInfo = false;
        call.rubyPath = ToolResources::systemRuby().string();
        call.gemPath = "vantrelgems";
        const std::string rubyPath = config.customRubyPath.value_or("");
        const std::string gemPath = config.customGemPath.value_or("");
        // Custom Ruby and gem paths replace the bundled ones only when customRuby is set and both
        // are non-empty. Otherwise the defaults stay, though the customRuby flag is still passed
        // on.
        if (config.customRuby && !rubyPath.empty() && !gemPath.empty()) {
            call.rubyPath = rubyPath;
            call.gemPath = gemPath;
            call.specifiedRubyPaths = true;
        }
        call.customRuby = config.customRuby;
        call.sassOptions = config.sass;
        call.root = config.root.value_or("");
        call.outputCssPath = toPath;
        call.autoRuby = config.autoRuby.value_or("");
        result = pass.watcher.engines().rubySass(call);
    }
    // The map is settled before finishStyle, so a map written or refused during a failed compile
    // is accounted for too.
    settleMap(pass, result, "Sass");
    return finishStyle(pass, {"Sass", "sass"}, source, toPath, lineNumbers, root, config, std::move(result),
                       std::move(todos));
}

CompileResult compileSteps::compileLESS(PassState& pass, const std::string& source, const std::string& toPath,
                                        bool lineNumbers, const std::string& root, const ConfigValues& config) {
    auto todos = compileSteps::todoSASS(source);
    // The folder is made before the engine runs, because the engine is handed toPath and writes
    // any map itself.
    makeParent(pass, toPath);
    // The write rule is asked about the map only when the Less map option is set, so no issue
    // bookkeeping happens otherwise.
    const bool sourceMap = config.lessSourceMap && mapMayBeWritten(pass, LessEngine::sourceMapPath(toPath), "Less");
    // Line numbers are on when either the caller or the Less setting asks for them.
    CompileResult result = pass.watcher.engines().less(source, lineNumbers || config.lessLineNumbers, toPath,
                                                       sourceMap, config.root.value_or(""));
    settleMap(pass, result, "Less");
    return finishStyle(pass, {"Less", "less"}, source, toPath, lineNumbers, root, config, std::move(result),
                       std::move(todos));
}

CompileResult compileSteps::compileStylus(PassState& pass, const std::string& source, const std::string& toPath,
                                          bool lineNumbers, const std::string& root, const ConfigValues& config) {
    auto todos = compileSteps::todoSASS(source);
    // Stylus is given no output path or map, so there is no side file to settle.
    CompileResult result = pass.watcher.engines().stylus(source, lineNumbers);
    return finishStyle(pass, {"Stylus", "stylus"}, source, toPath, lineNumbers, root, config,
                       std::move(result), std::move(todos));
}

// ---- CoffeeScript and Compass --------------------------------------------------------------------

CompileResult compileSteps::compileCoffee(PassState& pass, const std::string& source, const std::string& toPath,
                                          const ConfigValues& config) {
    auto todos = toDoCollectors::coffeeToDos(source);
    // ".bare." anywhere in the name, in any case, picks the bare compile and the output with
    // ".bare." removed.
    const bool bare = containsIgnoringCase(fileName(source), ".bare.");
    const std::string output = bare ? compileSteps::bareOutput(pass.root, toPath) : toPath;
    CompileResult result = pass.watcher.engines().coffee(source, bare);
    result.todos = std::move(todos);
    // A failed CoffeeScript compile writes nothing; unlike the styles, no error file is made.
    if (!result.succeeded()) return result;

    makeParent(pass, output);
    if (!writeText(pass, output, result.output, source, "Coffee")) return result;
    pass.watcher.updateActivityLog("Processed: " + fileName(source) + " to " + fileName(output));
    auto minified = Utilities::minPathDistinctFromSource(output);
    // The same gates apply as for stylesheets: a distinct minified path, a processed location and
    // a due minify.
    if (minified && watchedFolders::canIProcessFileLocation(output, config) &&
        compileSteps::minifyDue(pass, output, *minified)) {
        CompileResult compressed = pass.watcher.engines().uglify(output);
        if (compressed.succeeded() && !compressed.output.empty()) {
            if (writeText(pass, *minified, compressed.output, output, "js")) {
                pass.watcher.updateActivityLog("Compressed: " + fileName(output) + " to " + fileName(*minified));
                // Scripts queue a page refresh, and only when the minified copy was written.
                // Writing the unminified output alone queues none here.
                pass.refreshes.page();
            }
        } else if (exists(*minified)) {
            removeFile(pass, *minified);
        }
    }
    return result;
}

CompileResult compileSteps::compileCompass(PassState& pass, const std::string& root, const std::string& source,
                                           const ConfigValues& config) {
    auto todos = compileSteps::todoSASS(source);
    // The Compass folders are read once per root and kept on the pass; a different root reads them
    // again.
    if (!pass.compassFolders || pass.compassFolders->root != root) {
        // The settings file names the project folder by a Ruby expression: read as R. A missing
        // file reads as "", which names no folders.
        std::string base = root;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // Putting the quoted root in place of the Ruby expression turns the folders into literal
        // paths the parser can read. Root "/p/" gives "\"/p\"".
        const std::string read = text::replacingAll(
            Utilities::stringWithContentsOfFile(text::joinPath(root, ".compass/config.rb")), kCompassPathExpression,
            "\"" + base + "\"");
        pass.compassFolders = PassState::CompassFolders{root, DraventopParser::getCompassSassPath(read),
                                                        DraventopParser::getCompassCSSPath(read)};
    }
    const auto& folders = *pass.compassFolders;
    // Only sources under the Compass sass folder are recorded, keyed by their expected CSS file.
    // For example, sass "/p/sass", source "/p/sass/a.scss" and css "/p/css" record "/p/css/a.css"
    // mapped to that source.
    if (!folders.sass.empty() && source.starts_with(folders.sass)) {
        const std::string css = text::joinPath(folders.css, withoutExtension(fileName(source)) + ".css");
        pass.tables.lastCompassFiles[css] = source;
    }
    // Compass compiles the whole project at the root, not just this source. The activity line
    // names the CSS file by the source's name.
    CompileResult result = pass.watcher.engines().compass(root, config.customRubyPath.value_or(""),
                                                          config.customGemPath.value_or(""), config.customRuby,
                                                          config.autoRuby.value_or(""));
    result.todos = std::move(todos);
    if (result.succeeded())
        pass.watcher.updateActivityLog("Processed: " + fileName(source) + " to " + withoutExtension(fileName(source)) +
                                       ".css");
    return result;
}

// ---- Base64 and prefixing ----------------------------------------------------------------------

void compileSteps::base64(PassState& pass, const std::string& path) {
    (void)pass.watcher.engines().base64(path, pass.root);
}

CompileResult compileSteps::autoPrefix(PassState& pass, const std::string& path) {
    CompileResult result;
    const auto& settings = pass.config()->autoPrefixer;
    // The map choice goes to the engine as the text "true" or "false".
    const std::string sourceMap = isOn(objectForCaseInsensitiveKey(settings, "sourceMap")) ? "true" : "false";
    const auto* active = objectForCaseInsensitiveKey(settings, "active");
    // Only a real boolean true for active runs the prefixer; inactive or malformed settings return
    // an empty result with no exception.
    if (!active || !active->is_boolean() || !active->get<bool>()) return result;
    const auto* browsers = objectForCaseInsensitiveKey(settings, "browsers");
    if (!browsers || !browsers->is_array()) return result;
    std::string list;
    // Entries are joined with commas, so ["> 1%", "last 2 versions"] gives "> 1%,last 2 versions".
    for (const auto& entry : *browsers) {
        if (!entry.is_string()) return result;  // a malformed list runs nothing
        list += entry.get<std::string>() + ",";
    }
    // An empty array gives "", and a single empty entry gives ","; both are under two characters
    // and run nothing.
    if (list.size() < 2 || !list.ends_with(",")) return result;
    list.pop_back();

    result = pass.watcher.engines().prefix(list, path, pass.root, sourceMap);
    result.filePath = path;
    // An engine error returns before any write or date caching; finishStyle logs it.
    if (!result.exception.empty()) return result;
    // Only a real change is written, so that the pass this write starts finds nothing to do.
    if (!result.output.empty() && result.output != Utilities::stringWithContentsOfFile(path) &&
        writeText(pass, path, result.output, "", "css"))
        pass.watcher.updateActivityLog("Auto prefixed: " + fileName(path));
    // The date is cached even when nothing changed, so the cache matches the file as it now
    // stands.
    cacheDate(pass, path);
    return result;
}

// ---- Compass set-up ----------------------------------------------------------------------------

void compileSteps::setupCompass(PassState& pass, const ConfigValues& config, std::vector<std::string>& processedPaths,
                                bool useCompass) {
    if (!useCompass) return;
    const std::string settings = text::joinPath(pass.root, ".compass/config.rb");
    // An existing settings file has its project path made relative. The last path found that
    // differs from the root is replaced with the Ruby expression; if none is found, a project_path
    // line using the expression is put first.
    if (exists(settings)) {
        std::string text = Utilities::stringWithContentsOfFile(settings);
        std::string value;
        for (const auto& found : DraventopParser::getCompassFilepath(text))
            if (found != pass.root) value = found;
        value = trimWhiteSpace(value);
        if (!value.empty())
            text = text::replacingAll(text, value, kCompassPathExpression);
        else
            text = std::string("project_path=") + kCompassPathExpression + "\n" + text;
        writeText(pass, settings, text, "", "Compass");
        cacheDate(pass, settings);
        // The settings file is dated and listed in processedPaths, as mapMayBeWritten lists a map.
        processedPaths.push_back(settings);
        return;
    }
    // With no settings file, the host is asked to create one. The file is dated and listed
    // whatever the answer.
    const std::string answer = pass.watcher.host().compassConfigCreate(config);
    cacheDate(pass, settings);
    processedPaths.push_back(settings);
    // "true" leads to compassCreated(false), "false" leads to compassCreated(true), and any other
    // answer calls neither.
    if (answer == "true")
        pass.watcher.host().compassCreated(false);
    else if (answer == "false")
        pass.watcher.host().compassCreated(true);
}

}  // namespace vantrel
