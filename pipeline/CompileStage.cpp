// The compile stage: the import graph and the work lists, then the preprocessor sources.
#include "pipeline/CompileStage.h"
#include "pipeline/CompileSteps.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/ProjectType.h"
#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/FileTimes.h"
#include "pipeline/ImportGraph.h"
#include "pipeline/PassFiles.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RememberingGlobs.h"
#include "pipeline/ToDoCollectors.h"
#include "pipeline/WatchedFolders.h"

namespace vantrel::compileStage {
namespace {

using fileTimes::modifiedNs;

// Every occurrence of `part` (lower case) removed, letter case ignored.
std::string removingIgnoringCase(std::string text, const std::string& part) {
    std::string lower = asciiLowercased(text);
    for (auto at = lower.find(part); at != std::string::npos; at = lower.find(part)) {
        text.erase(at, part.size());
        lower.erase(at, part.size());
    }
    return text;
}

std::string sibling(const std::string& path, const char* extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

// True when a file of the date `mine` (nothing: unreadable) is not older than what `output`, the
// output of `source`, stands for (FileTimes.h); a missing output counts as older.
bool notOlderThanOutput(WatchTables& tables, std::optional<std::int64_t> mine, const std::string& source,
                        const std::string& output) {
    auto theirs = fileTimes::outputStandsFor(tables, source, output);
    if (!theirs) return true;
    return mine && *mine >= *theirs;
}

// True when `file` is not older than `other`; a missing `other` counts as older.
bool notOlderThan(const std::string& file, const std::string& other) {
    auto theirs = modifiedNs(other);
    if (!theirs) return true;
    auto mine = modifiedNs(file);
    return mine && *mine >= *theirs;
}

std::string lowerExtension(const std::string& path) { return asciiLowercased(text::extensionOf(path)); }

bool isImage(const std::string& ext) { return ext == "png" || ext == "jpg" || ext == "svg"; }

// The importers of deleted files, from the table the last pass left (a full pass recompiles them
// whatever their dates).
void importersOfDeleted(PassState& state) {
    if (!state.full || state.deletedPaths.empty()) return;
    std::set<std::string> deleted(state.deletedPaths.begin(), state.deletedPaths.end());
    for (const auto& [key, record] : state.tables.dependents) {
        if (record.target.empty() || !deleted.contains(record.watch)) continue;
        const std::string ext = lowerExtension(record.target);
        if (ext == "sass" || ext == "scss") state.lists.sassTargets.add(record.target);
        else if (ext == "less") state.lists.lessTargets.add(record.target);
        else if (ext == "styl") state.lists.stylusTargets.add(record.target);
    }
}

void simpleModeRefresh(PassState& state, const ConfigValues& config) {
    const std::string converted = state.inRoot("converted-html") + "/";
    const auto now = fileTimes::nowNs();
    if (config.simpleModeFileTypes) {
        std::vector<std::string> extensions;
        for (auto entry : *config.simpleModeFileTypes) {
            std::erase(entry, '.');
            extensions.push_back(asciiLowercased(entry));
        }
        for (const auto& file : Utilities::getAllFiles(state.directory, extensions)) {
            if (file.starts_with(converted)) continue;
            auto date = modifiedNs(file);
            if (date && *date > now - 5000000000LL) {
                state.refreshes.page();
                return;
            }
        }
        return;
    }
    for (const auto& file : compileSteps::getAllFilesExcludingExtensions(
             state.directory, {"sass", "scss", "less", "styl", "coffee", "js", "css", "png", "jpg", "json", "liquid"})) {
        if (file.starts_with(converted)) continue;
        auto date = modifiedNs(file);
        if (date && *date > now - 10000000000LL) {
            state.refreshes.page();
            return;
        }
    }
}

bool isPreprocessorSource(const std::string& ext) {
    return ext == "sass" || ext == "scss" || ext == "less" || ext == "styl" || ext == "coffee";
}

bool inIgnoredFolder(const watchedFolders::ProcessLocations& locations, const std::string& file) {
    for (const auto& folder : locations.ignored)
        if (file.starts_with(folder)) return true;
    return false;
}

// A saved Sass, Less, Stylus or CoffeeScript file that no location covers is not compiled; the
// log says why, once per file in a run.
void noteOutsideLocations(const std::string& file) {
    static std::mutex guard;
    static std::unordered_set<std::string> named;
    {
        std::lock_guard lock(guard);
        if (!named.insert(file).second) return;
    }
    logLine("not compiled: " + file + " is outside the preprocessor locations (vantrel.json \"preprocessorLocations\")");
}

}  // namespace

void classifyChanges(PassState& state) {
    auto settings = state.config();
    const ConfigValues& config = *settings;
    auto& lists = state.lists;
    const std::string converted = state.inRoot("converted-html") + "/";

    // The file list: the whole project.
    std::vector<std::string> files;
    for (auto& file : Utilities::getAllFiles(state.root, {"sass", "scss", "less", "styl", "coffee", "js", "css", "png",
                                                          "jpg", "svg", "html", "htm"}))
        if (!file.starts_with(converted)) files.push_back(std::move(file));
    const auto locations = watchedFolders::processLocations(config);
    std::vector<char> inLocation;
    inLocation.reserve(files.size());
    for (const auto& file : files) inLocation.push_back(locations.contains(file));

    importersOfDeleted(state);

    // The import graph of every typed source in a location, with the pass's settings, one copy
    // of the globbing table and one expansion of each glob import for them all.
    const ordered_json globbingFiles = state.watcher.host().globbingFiles();
    RememberingGlobs globs(state.watcher.host().globbingEngine());
    auto table = state.tables.dependents;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!inLocation[i]) continue;
        const std::string& file = files[i];
        std::string type = lowerExtension(file);
        if (type != "sass" && type != "scss" && type != "less" && type != "styl") {
            const std::string inside = passFiles::insideRoot(state.root, file);
            if (containsIgnoringCase(inside, ".van.css")) type = "css";
            else if (containsIgnoringCase(inside, ".van.js")) type = "js";
            else continue;
        }
        table = importGraph::getAddAndRemoveDependentsIn(std::move(table), file, type, config, globbingFiles, globs);
    }

    // Stale sources with an unresolved import (full passes).
    if (state.full) {
        for (const auto& [key, record] : table) {
            if (record.target.empty() || !record.watch.empty()) continue;
            if (!notOlderThan(record.target, sibling(record.target, ".css"))) continue;
            const std::string ext = lowerExtension(record.target);
            if (ext == "sass" || ext == "scss") lists.sassTargets.add(record.target);
            else if (ext == "less") lists.lessTargets.add(record.target);
            else if (ext == "styl") lists.stylusTargets.add(record.target);
        }
    }

    state.tables.dependents = importGraph::workOutHierarchy(importGraph::recordsOf(table));
    // The edges that name each file, as importer or as import, in table order.
    std::unordered_map<std::string, std::vector<const Dependent*>> edgesNaming;
    for (const auto& [key, edge] : state.tables.dependents) {
        if (!edge.watch.empty()) edgesNaming[edge.watch].push_back(&edge);
        if (edge.target != edge.watch) edgesNaming[edge.target].push_back(&edge);
    }

    // Classification of the changed files. The date test records each date, so this is the one
    // loop that sees a change. A change seen after the start compiles its importers whatever
    // their outputs' dates (FileTimes.h); the start-up pass, which has seen nothing, compiles an
    // importer only when the file is not older than the importer's output.
    bool seenChange = false;
    const auto importerStale = [&](std::optional<std::int64_t> date, const std::string& target,
                                   const char* outputExtension) {
        return !state.startup || notOlderThanOutput(state.tables, date, target, sibling(target, outputExtension));
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (!fileTimes::fileIsNewerIn(state.tables, file, state.full, true)) continue;
        if (file.ends_with("min.css") || file.ends_with("min.js")) {
            seenChange = true;
            continue;
        }
        const std::string ext = lowerExtension(file);
        const bool located = inLocation[i];
        if (!state.full && (file.ends_with(".html") || file.ends_with(".htm"))) state.refreshes.page();
        if (!located && !state.full && isPreprocessorSource(ext) && !inIgnoredFolder(locations, file))
            noteOutsideLocations(file);
        if (!located) {
            if (ext == "sass" || ext == "scss" || ext == "less" || ext == "styl" || ext == "css") {
                std::string sheet;
                if (file.find(".css.") != std::string::npos) {
                    sheet = file;
                    for (const char* pre : {".scss", ".sass", ".less", ".styl"}) sheet = removingIgnoringCase(sheet, pre);
                } else {
                    sheet = sibling(file, ".css");
                }
                if (!state.full)
                    state.refreshes.stylesheet(sheet.starts_with(state.root) ? sheet.substr(state.root.size()) : sheet);
            } else if (!state.full && !(isSimple(config) && isImage(ext))) {
                state.refreshes.page();
            }
        }
        if (!(isSimple(config) && isImage(ext))) seenChange = true;

        if (!state.full && located) {
            if (config.optimiseImages && ext == "png") lists.pngImages.add(file);
            else if (config.optimiseImages && ext == "jpg") lists.jpegImages.add(file);
            else if (config.optimiseSVG && ext == "svg") lists.svgImages.add(file);
        }

        // Edges that name the file.
        const std::string inside = passFiles::insideRoot(state.root, file);
        const bool vanCss = containsIgnoringCase(inside, ".van.css");
        const bool vanJs = containsIgnoringCase(inside, ".van.js");
        const auto naming = edgesNaming.find(file);
        const bool matched = naming != edgesNaming.end();
        if (matched) {
            const auto date = modifiedNs(file);
            for (const Dependent* edge : naming->second) {
                if (ext == "sass" || ext == "scss") {
                    if (importerStale(date, edge->target, ".css")) {
                        lists.sassTargets.add(edge->target);
                        lists.sassSources.add(edge->watch);
                    }
                } else if (ext == "less") {
                    if (importerStale(date, edge->target, ".css")) {
                        lists.lessTargets.add(edge->target);
                        lists.lessSources.add(edge->watch);
                    }
                } else if (ext == "styl") {
                    if (importerStale(date, edge->target, ".css")) {
                        lists.stylusTargets.add(edge->target);
                        lists.stylusSources.add(edge->watch);
                    }
                } else if (vanCss || ext == "css") {
                    if (importerStale(date, edge->target, ".css")) {
                        lists.cssTargets.add(edge->target);
                        lists.cssFiles.add(edge->watch);
                    }
                } else if (vanJs || ext == "js") {
                    if (importerStale(date, edge->target, ".js")) {
                        lists.jsTargets.add(edge->target);
                        lists.jsFiles.add(edge->watch);
                    }
                }
            }
        }
        if (!matched) {
            if (located && (ext == "sass" || ext == "scss")) lists.sassSources.add(file);
            else if (located && ext == "less") lists.lessSources.add(file);
            else if (located && ext == "styl") lists.stylusSources.add(file);
            else if ((located && vanCss) || ext == "css") lists.cssFiles.add(file);
            else if ((located && vanJs) || ext == "js") lists.jsFiles.add(file);
        }
        if (located && ext == "coffee") lists.coffeeSources.add(file);
    }

    if (!seenChange && isSimple(config)) simpleModeRefresh(state, config);
}

namespace {

enum class Language { sass, less, stylus };

void appendToDos(PassState& state, std::vector<ToDo> todos) {
    for (auto& todo : todos) state.todos.push_back(std::move(todo));
}

// Compass reports the to-dos of every source it compiles; a to-do already listed is not listed
// again.
void appendCompassToDos(PassState& state, std::vector<ToDo> todos) {
    for (auto& todo : todos) {
        bool seen = false;
        for (const auto& known : state.todos)
            if (known.file == todo.file && known.message == todo.message) seen = true;
        if (!seen) state.todos.push_back(std::move(todo));
    }
}

// A step that threw (a tool's own fault): the pass goes on with it as the step's failure.
CompileResult failedStep(const std::string& file, const std::exception& e) {
    logLine("compile: " + file + " failed: " + e.what());
    CompileResult result;
    result.filePath = file;
    result.exception = e.what();
    return result;
}

// With an output folder setting, every source of the locations compiles into that one folder by
// its file name alone, so sources of different folders may share an output. These are the
// visible sources (one of `extensions`) of every location folder at any depth, ignored folders
// and imports left out, each once, as paths with no "." or ".." steps. A pass lists them only
// where such a setting is in use, once, when a source is first compiled.
std::vector<std::string> locationSources(const ConfigValues& config, const std::vector<std::string>& extensions,
                                         const std::unordered_set<std::string>& watched) {
    const auto where = watchedFolders::processLocations(config);
    std::set<std::string> found;
    for (const auto& folder : where.locations)
        for (const auto& path : Utilities::getAllFiles(folder, extensions)) {
            std::string normal = std::filesystem::path(path).lexically_normal().string();
            if (where.contains(normal) && !importGraph::isImport(normal, watched)) found.insert(std::move(normal));
        }
    return {found.begin(), found.end()};
}

// True when another source of `file`'s folder (one of `extensions`, not an import), or one of
// `elsewhere` (sources of other folders that may compile into the same output folder), compiles
// to `output` too and comes first in the deciding order: `file` is then not compiled, and gets
// one issue of `type` naming both.
bool sharesItsOutput(PassState& state, const std::string& file, const std::string& output, const std::string& type,
                     const std::vector<std::string>& extensions, const std::unordered_set<std::string>& watched,
                     const std::function<std::string(const std::string&)>& outputOf,
                     const std::vector<std::string>& elsewhere = {}) {
    std::vector<std::string> siblings;
    for (auto& sibling : compileSteps::sourcesIn(passFiles::folderOf(file), extensions))
        if (sibling == file || !importGraph::isImport(sibling, watched)) siblings.push_back(std::move(sibling));
    // The sources of `file`'s own folder are there already, in the form that `file` has.
    const std::string own = std::filesystem::path(passFiles::folderOf(file)).lexically_normal().string();
    for (const auto& other : elsewhere)
        if (std::filesystem::path(other).parent_path().string() != own) siblings.push_back(other);
    const auto sharing = compileSteps::sourcesOfOutput(output, siblings, outputOf);
    if (sharing.size() < 2 || sharing.front() == file || std::find(sharing.begin(), sharing.end(), file) == sharing.end())
        return false;
    CompileResult issue;
    issue.type = type;
    issue.filePath = file;
    issue.exception = compileSteps::sharedOutputIssue(state.root, sharing.front(), file, output);
    state.compileErrors.push_back(std::move(issue));
    state.processedPaths.push_back(file);
    return true;
}

struct StyleList {
    const WorkList& list;
    Language language;
    bool sources;
};

}  // namespace

void preprocessorSources(PassState& state) {
    auto settings = state.config();
    const ConfigValues& config = *settings;
    const auto watched = importGraph::watchedFiles(state.tables.dependents);
    const auto& lists = state.lists;
    // The import folders of the Sass sources, worked out when first needed.
    std::optional<std::vector<std::string>> sassLoadPaths;
    // The sources that may share an output folder setting's outputs with a source of another
    // folder (`locationSources`), listed when first needed; none without such a setting.
    std::optional<std::vector<std::string>> styleSourcesElsewhere, scriptSourcesElsewhere;
    const auto sourcesElsewhere = [&](std::optional<std::vector<std::string>>& list,
                                      const std::optional<std::string>& outputFolder,
                                      const std::vector<std::string>& extensions) -> const std::vector<std::string>& {
        if (!list) list = outputFolder ? locationSources(config, extensions, watched) : std::vector<std::string>();
        return *list;
    };
    const std::vector<std::string> styleExtensions{"sass", "scss", "less", "styl"};

    // An output folder outside the project fails every compile that would write into it.
    auto outsideIssue = [&](const std::optional<std::string>& folder, const std::string& type,
                            const std::string& file) -> bool {
        if (!folder || compileSteps::outputFolderInRoot(state.root, *folder)) return false;
        CompileResult issue;
        issue.type = type;
        issue.filePath = file;
        issue.exception = compileSteps::outputOutsideProject(*folder);
        state.compileErrors.push_back(std::move(issue));
        state.processedPaths.push_back(file);
        return true;
    };

    for (const StyleList& entry : {StyleList{lists.sassSources, Language::sass, true},
                                   StyleList{lists.sassTargets, Language::sass, false},
                                   StyleList{lists.lessSources, Language::less, true},
                                   StyleList{lists.lessTargets, Language::less, false},
                                   StyleList{lists.stylusSources, Language::stylus, true},
                                   StyleList{lists.stylusTargets, Language::stylus, false}}) {
        const char* type = entry.language == Language::sass ? "Sass" : entry.language == Language::less ? "Less" : "Stylus";
        for (const auto& file : entry.list.items()) {
            if (importGraph::isImport(file, watched)) {
                appendToDos(state, toDoCollectors::publicToDos(file));
                state.processedPaths.push_back(file);
                continue;
            }
            const bool compass = entry.language == Language::sass && config.useCompass;
            if (!compass && outsideIssue(config.preprocessorStyleOutput, type, file)) continue;
            const std::string output =
                compileSteps::sortOutCompiledPath(state.root, file, config.preprocessorStyleOutput, "css");
            // Another source of its folder, or with an output folder setting of another folder,
            // compiles to the same output: only the first in the deciding order is compiled; the
            // others get one issue each, naming both.
            if (!compass && sharesItsOutput(state, file, output, type, styleExtensions, watched,
                                            [&](const std::string& other) {
                                                return compileSteps::sortOutCompiledPath(
                                                    state.root, other, config.preprocessorStyleOutput, "css");
                                            },
                                            sourcesElsewhere(styleSourcesElsewhere, config.preprocessorStyleOutput,
                                                             styleExtensions)))
                continue;
            // A source whose change was seen is compiled whatever its output's date; at the
            // start, one whose output is not older is left as it is (FileTimes.h).
            if (entry.sources && state.startup) {
                auto outputDate = fileTimes::outputStandsFor(state.tables, file, output);
                auto sourceDate = modifiedNs(file);
                if (outputDate && sourceDate && *outputDate >= *sourceDate) {
                    if (state.full) {
                        appendToDos(state, toDoCollectors::publicToDos(file));
                        state.processedPaths.push_back(file);
                    }
                    continue;
                }
            }
            const std::int64_t readStart = fileTimes::readStartNs();
            CompileResult result;
            try {
                switch (entry.language) {
                case Language::sass:
                    if (compass) {
                        result = compileSteps::compileCompass(state, state.root, file, config);
                    } else {
                        if (!sassLoadPaths)
                            sassLoadPaths = importGraph::getLoadPaths(state.tables.dependents, {"sass", "scss"});
                        result = compileSteps::compileSASS(state, file, output, *sassLoadPaths, config.debug,
                                                           state.root, config);
                    }
                    break;
                case Language::less:
                    result = compileSteps::compileLESS(state, file, output, config.debug, state.root, config);
                    break;
                case Language::stylus:
                    result = compileSteps::compileStylus(state, file, output, config.debug, state.root, config);
                    break;
                }
            } catch (const std::exception& e) {
                result = failedStep(file, e);
            }
            if (compass) {
                appendCompassToDos(state, std::move(result.todos));
            } else {
                appendToDos(state, std::move(result.todos));
                fileTimes::recordRead(state.tables, file, output, readStart);
            }
            result.todos.clear();
            state.processedPaths.push_back(file);
            if (result.succeeded()) continue;
            result.type = type;
            if (entry.language != Language::sass) result.importFilePath = result.filePath;
            result.filePath = file;
            state.compileErrors.push_back(std::move(result));
        }
    }

    for (const auto& file : lists.coffeeSources.items()) {
        if (importGraph::isImport(file, watched)) continue;
        if (outsideIssue(config.preprocessorScriptOutput, "Coffee", file)) continue;
        // A bare source's output is the one its step writes, without ".bare.".
        const auto scriptOutput = [&](const std::string& source) {
            std::string output =
                compileSteps::sortOutCompiledPath(state.root, source, config.preprocessorScriptOutput, "js");
            if (containsIgnoringCase(source.substr(source.rfind('/') + 1), ".bare."))
                output = compileSteps::bareOutput(state.root, output);
            return output;
        };
        const std::string output = scriptOutput(file);
        if (sharesItsOutput(state, file, output, "Coffee", {"coffee"}, watched,
                            [&](const std::string& other) { return scriptOutput(other); },
                            sourcesElsewhere(scriptSourcesElsewhere, config.preprocessorScriptOutput, {"coffee"})))
            continue;
        auto outputDate = fileTimes::outputStandsFor(state.tables, file, output);
        auto sourceDate = modifiedNs(file);
        if (state.startup && outputDate && sourceDate && *outputDate >= *sourceDate) {
            if (state.full) {
                appendToDos(state, toDoCollectors::coffeeToDos(file));
                state.processedPaths.push_back(file);
            }
            continue;
        }
        const std::int64_t readStart = fileTimes::readStartNs();
        CompileResult result;
        try {
            result = compileSteps::compileCoffee(state, file, output, config);
        } catch (const std::exception& e) {
            result = failedStep(file, e);
        }
        fileTimes::recordRead(state.tables, file, output, readStart);
        appendToDos(state, std::move(result.todos));
        result.todos.clear();
        state.processedPaths.push_back(file);
        if (result.succeeded()) continue;
        result.filePath = file;
        result.type = "Coffee";
        state.compileErrors.push_back(std::move(result));
    }
}

void compassSetup(PassState& state) {
    auto settings = state.config();
    compileSteps::setupCompass(state, *settings, state.processedPaths, settings->useCompass);
}

}  // namespace vantrel::compileStage
