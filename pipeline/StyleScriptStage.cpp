// Joins, prefixing, minified copies and lint reports of the stylesheet and script work lists.
#include "pipeline/StyleScriptStage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_set>

#include "core/CaseInsensitive.h"
#include "core/DraventopParser.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/CompileEngines.h"
#include "pipeline/CompileSteps.h"
#include "pipeline/FileTimes.h"
#include "pipeline/ImportGraph.h"
#include "pipeline/PassFiles.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/ToDoCollectors.h"
#include "pipeline/WatchedFolders.h"
#include "tools/TextEncoding.h"
#include "tools/UglifyEngine.h"

namespace vantrel::compileStage {
namespace fs = std::filesystem;
using fileTimes::modifiedNs;

namespace {

using passFiles::cacheDate;
using passFiles::exists;
using passFiles::fileName;
using passFiles::folderOf;
using passFiles::removeFile;

bool writeText(PassState& state, const std::string& path, const std::string& text, const std::string& madeFrom,
               std::string_view type) {
    return passFiles::writeText(state, {path, madeFrom, type}, text, "stylesheets and scripts");
}

enum class Kind { css, js };

// One pass's work over the four lists and the lint list.
class Stage {
public:
    explicit Stage(PassState& state)
        : state_(state),
          settings_(state.config()),
          config_(*settings_),
          locations_(watchedFolders::processLocations(config_)),
          watched_(importGraph::watchedFiles(state.tables.dependents)),
          engines_(state.watcher.engines()) {}

    void run() {
        const auto& lists = state_.lists;
        for (const auto& file : lists.cssFiles.items()) {
            if (stopped()) return;
            stylesheetFile(file);
        }
        for (const auto& file : lists.cssTargets.items()) {
            if (stopped()) return;
            stylesheetTarget(file);
        }
        for (const auto& file : lists.jsFiles.items()) {
            if (stopped()) return;
            scriptFile(file);
        }
        for (const auto& file : lists.jsTargets.items()) {
            if (stopped()) return;
            scriptTarget(file);
        }
        for (const auto& file : lint_.items()) {
            if (stopped()) return;
            lintReport(file);
        }
    }

private:
    bool stopped() const { return state_.watcher.passStopped(state_.item); }

    bool inLocation(const std::string& path) const { return locations_.contains(path); }

    std::string rootRelative(const std::string& path) const { return text::replacingAll(path, state_.root, ""); }

    bool isJoin(const std::string& path, Kind kind) const {
        return containsIgnoringCase(passFiles::insideRoot(state_.root, path), kind == Kind::css ? ".van.css" : ".van.js");
    }

    // ---- Shared steps ---------------------------------------------------------------------

    void collect(const std::string& path) {
        for (auto& todo : toDoCollectors::jsOrCssToDos(path)) state_.todos.push_back(std::move(todo));
        state_.processedPaths.push_back(path);
    }

    void prefix(const std::string& path) {
        compileSteps::base64(state_, path);
        CompileResult result = compileSteps::autoPrefix(state_, path);
        if (!result.exception.empty()) state_.compileErrors.push_back(std::move(result));
    }

    // True when a new minified copy was written (and its refresh asked for).
    bool minifyStylesheet(const std::string& path) {
        auto minified = Utilities::minPathDistinctFromSource(path);
        if (!minified || !compileSteps::minifyDue(state_, path, *minified)) return false;
        CompileResult result = engines_.cleanCss(path);
        if (result.exception.empty() && !result.output.empty()) {
            if (!writeText(state_, *minified, result.output, path, "css")) return false;
            state_.watcher.updateActivityLog("Compressed: " + fileName(path) + " to " + fileName(*minified));
            state_.refreshes.stylesheet(rootRelative(*minified));
            return true;
        }
        if (exists(*minified)) removeFile(state_, *minified);
        if (!result.exception.empty() && !refusedEarlier(result)) state_.compileErrors.push_back(std::move(result));
        return false;
    }

    // A stylesheet in an encoding the tools cannot take is one issue, whichever of them (the
    // prefixer, the minifier) refused it first in this pass.
    bool refusedEarlier(const CompileResult& result) const {
        if (!textEncoding::isRefusal(result)) return false;
        return std::any_of(state_.compileErrors.begin(), state_.compileErrors.end(), [&](const CompileResult& listed) {
            return listed.filePath == result.filePath && textEncoding::isRefusal(listed);
        });
    }

    // A joined stylesheet is the pass's own write, which starts no pass of its own: the browsers
    // are asked here, as for a compiled one, for its new minified copy or else for itself.
    void refreshJoined(const std::string& output, bool minifiedRefreshed) {
        if (!minifiedRefreshed) state_.refreshes.stylesheet(rootRelative(output));
    }

    // A joined script in a location is minified, which reloads the pages; one outside every
    // location reloads them itself (its write, the pass's own, starts no pass).
    void refreshJoinedScript(const std::string& source, const std::string& output) {
        if (endsWithAny(source, {".min.js", ".debug.js"})) return;
        if (inLocation(output))
            minifyScript(output);
        else
            state_.refreshes.page();
    }

    void minifyScript(const std::string& path) {
        auto minified = Utilities::minPathDistinctFromSource(path);
        if (!minified || !compileSteps::minifyDue(state_, path, *minified)) return;
        CompileResult result = engines_.uglify(path);
        if (result.exception.empty() && !result.output.empty()) {
            if (writeText(state_, *minified, result.output, path, "js"))
                state_.watcher.updateActivityLog("Compressed: " + fileName(path) + " to " + fileName(*minified));
        } else {
            if (exists(*minified)) removeFile(state_, *minified);
            // An empty minified script is a failure too.
            if (result.exception.empty()) result.exception = kMinifyFailed;
            if (result.filePath.empty()) result.filePath = path;
            result.type = "js";
            state_.compileErrors.push_back(std::move(result));
        }
        state_.refreshes.page();
    }

    // The output of a join source; nothing (and an issue) when its output folder leaves the
    // project.
    std::optional<std::string> outputOf(const std::string& source, Kind kind) {
        const auto& folder = kind == Kind::css ? config_.preprocessorStyleOutput : config_.preprocessorScriptOutput;
        auto output = joinOutput(state_.root, source, folder, kind == Kind::css ? "css" : "js");
        if (!output) {
            CompileResult issue;
            issue.filePath = source;
            issue.type = "Van";
            issue.exception = compileSteps::outputOutsideProject(*folder);
            state_.compileErrors.push_back(std::move(issue));
            state_.processedPaths.push_back(source);
        }
        return output;
    }

    // True when the output exists and stands for a date not older than the source's (FileTimes.h),
    // asked only in the start-up pass: a source whose change was seen after the start is joined
    // whatever its output's date.
    bool upToDate(const std::string& source, const std::string& output) {
        if (!state_.startup) return false;
        auto outputDate = fileTimes::outputStandsFor(state_.tables, source, output);
        if (!outputDate) return false;
        auto sourceDate = modifiedNs(source);
        return sourceDate && *outputDate >= *sourceDate;
    }

    void join(const std::string& source, const std::string& output, Kind kind) {
        const std::int64_t readStart = fileTimes::readStartNs();
        std::string message;
        std::string joined = DraventopParser::buildFromImports(source, kind == Kind::css ? "css" : "js", message,
                                                               state_.root);
        if (!message.empty()) {
            CompileResult issue;
            issue.filePath = source;
            issue.type = "Van";
            issue.exception = message;
            state_.compileErrors.push_back(std::move(issue));
        }
        collect(source);
        joined = DraventopParser::withoutCommonToDosWhole(joined);
        std::error_code ec;
        const fs::path folder = fs::path(output).parent_path();
        // A folder made here may be (or hold) a preprocessor location that did not exist before. It
        // is made by the write rule's walk (no link followed); one that cannot be made inside the
        // project is left to the write, which files the refusal.
        if (!folder.empty() && !fs::is_directory(folder, ec) && passFiles::makeFolder(state_, folder.string(), "join"))
            locations_ = watchedFolders::processLocations(config_);
        writeText(state_, output, joined, source, "Van");
        fileTimes::recordRead(state_.tables, source, output, readStart);
    }

    // ---- Lists ----------------------------------------------------------------------------

    void stylesheetFile(const std::string& file) {
        if (importGraph::isImport(file, watched_)) {
            collect(file);
            return;
        }
        if (isJoin(file, Kind::css)) {
            auto output = outputOf(file, Kind::css);
            if (!output) return;
            if (upToDate(file, *output)) {
                if (state_.full) collect(file);
                return;
            }
            join(file, *output, Kind::css);
            const bool outputLocated = inLocation(*output);
            if (outputLocated) prefix(*output);
            if (file.ends_with(".min.css"))
                state_.refreshes.stylesheet(rootRelative(file));
            else
                refreshJoined(*output, outputLocated && minifyStylesheet(*output));
            return;
        }
        const bool located = inLocation(file);
        if (located) prefix(file);
        if (!located || file.ends_with(".min.css")) {
            if (located) state_.refreshes.stylesheet(rootRelative(file));
        } else {
            compassOutput(file);
            minifyStylesheet(file);
        }
        collect(file);
    }

    // A stylesheet that the Compass step wrote this pass gets its debug banner once.
    void compassOutput(const std::string& file) {
        auto& compass = state_.tables.lastCompassFiles;
        auto entry = compass.find(file);
        if (entry == compass.end()) return;
        if (exists(file)) {
            std::string css = Utilities::stringWithContentsOfFile(file);
            if (config_.debug) {
                const std::string relative = rootRelative(file);
                css = "/* [sass, " + folderOf(relative) + ", " + fileName(file) + "] */\n" + css;
            }
            writeText(state_, file, css, "", "Sass");
            cacheDate(state_, file);
        }
        compass.erase(entry);
    }

    void stylesheetTarget(const std::string& file) {
        if (importGraph::isImport(file, watched_)) {
            collect(file);
        } else if (!isJoin(file, Kind::css)) {
            collect(file);
            if (!file.ends_with(".min.css") && inLocation(file)) {
                prefix(file);
                minifyStylesheet(file);
            }
        } else {
            auto output = outputOf(file, Kind::css);
            if (!output) return;
            join(file, *output, Kind::css);
            if (file.ends_with(".min.css")) return;
            if (inLocation(file)) prefix(*output);
            refreshJoined(*output, inLocation(*output) && minifyStylesheet(*output));
        }
    }

    static bool endsWithAny(const std::string& file, std::initializer_list<const char*> endings) {
        for (const char* ending : endings)
            if (file.ends_with(ending)) return true;
        return false;
    }

    void scriptFile(const std::string& file) {
        const bool located = inLocation(file);
        if (located && !state_.full && config_.lintScripts && !endsWithAny(file, {".min.js", ".van.js", ".debug.js"}))
            lint_.add(file);
        if (importGraph::isImport(file, watched_)) {
            collect(file);
            return;
        }
        if (!isJoin(file, Kind::js)) {
            collect(file);
            if (located && !endsWithAny(file, {".min.js", ".debug.js"})) minifyScript(file);
            return;
        }
        auto output = outputOf(file, Kind::js);
        if (!output) return;
        if (upToDate(file, *output)) {
            if (state_.full) collect(file);
            return;
        }
        join(file, *output, Kind::js);
        refreshJoinedScript(file, *output);
    }

    void scriptTarget(const std::string& file) {
        if (!state_.full && config_.lintScripts && !file.ends_with(".min.js")) lint_.add(file);
        if (importGraph::isImport(file, watched_)) {
            collect(file);
        } else if (!isJoin(file, Kind::js)) {
            collect(file);
            if (!endsWithAny(file, {".min.js", ".debug.js"}) && inLocation(file)) minifyScript(file);
        } else {
            auto output = outputOf(file, Kind::js);
            if (!output) return;
            join(file, *output, Kind::js);
            refreshJoinedScript(file, *output);
        }
    }

    // An empty report (or a linter that failed) keeps the earlier one.
    void lintReport(const std::string& file) {
        CompileResult result = engines_.jsLint(file);
        if (!result.exception.empty() || result.output.empty()) return;
        const std::string report = lintReportPath(file);
        if (writeText(state_, report, result.output, file, "js")) cacheDate(state_, report);
    }

    PassState& state_;
    const Config::Snapshot settings_;
    const ConfigValues& config_;
    // The existing preprocessor locations and ignored folders, looked up once (and again after
    // a join makes a folder) instead of at every location test.
    watchedFolders::ProcessLocations locations_;
    const std::unordered_set<std::string> watched_;  // the files the import table watches
    CompileEngines& engines_;
    WorkList lint_;
};

}  // namespace

std::optional<std::string> joinOutput(const std::string& root, const std::string& source,
                                      const std::optional<std::string>& outputFolder, const std::string& kind) {
    const std::string marker = ".van." + kind;
    const std::string with = "." + kind;
    if (!outputFolder)
        return passFiles::changingInsideRoot(root, source, [&](const std::string& inside) {
            return passFiles::replacingAllIgnoringCase(inside, marker, with);
        });
    auto folder = compileSteps::outputFolderInRoot(root, *outputFolder);
    if (!folder) return std::nullopt;
    return text::joinPath(*folder, passFiles::replacingAllIgnoringCase(fileName(source), marker, with));
}

std::string lintReportPath(const std::string& script) {
    const std::string name = fileName(script);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return script + ".debug.js";
    return script.substr(0, script.size() - (name.size() - dot)) + ".debug.js";
}

void stylesheetsAndScripts(PassState& state) { Stage(state).run(); }

}  // namespace vantrel::compileStage
