// The phases after the compile stage's scripts: the images, the checks of one template, the
// Compass settings folder and the settings and model files (PassPhases.h).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "core/ProjectType.h"
#include "core/CaseInsensitive.h"
#include "core/DraventopParser.h"
#include "core/IntegerValue.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/SettingsKeys.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/CompileEngines.h"
#include "pipeline/CompileSteps.h"
#include "pipeline/FileTimes.h"
#include "pipeline/PassPhases.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "pipeline/SitemapSteps.h"
#include "pipeline/ToDoCollectors.h"
#include "platform/CaseFold.h"
#include "publish/GithubPagesPreparation.h"
#include "tools/ImageProcessor.h"

namespace vantrel::passPhases {
namespace {

namespace fs = std::filesystem;

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A regular file at `relative` below the project, found as the preview server finds it: letter
// case ignored, never outside the project.
bool projectFileExists(const ConfigValues& settings, const std::string& relative) {
    auto found = CaseFold::resolve(settings.root.value_or(""), relative);
    std::error_code ec;
    return found && fs::is_regular_file(*found, ec);
}

CompileResult templateIssue(const std::string& file, std::string text, std::string missing = {}) {
    CompileResult issue;
    issue.filePath = file;
    issue.type = "Liquid";
    issue.exception = std::move(text);
    issue.missingLayoutIncludeFilepath = std::move(missing);
    return issue;
}

CompileResult settingsIssue(const std::string& file, std::string text) {
    CompileResult issue;
    issue.filePath = file;
    issue.exception = std::move(text);
    issue.created = std::chrono::system_clock::now();
    return issue;
}

// The value under the first key that equals `key` ignoring case, JSON null included (a lookup
// through `objectForCaseInsensitiveKey` takes null for absent).
const ordered_json* caseInsensitiveValue(const ordered_json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (equalsIgnoringCase(it.key(), key)) return &it.value();
    return nullptr;
}

const ordered_json* exactValue(const ordered_json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string trimmedBlanksAndTabs(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "useCompass" as an integer: a number's integer value, true as 1, a text's leading digits.
std::int64_t integerOf(const ordered_json* value) {
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) return static_cast<std::int64_t>(value->get<double>());
    if (value->is_string()) return integerValue(value->get<std::string>());
    return 0;
}

// The JSON files that one tool run checks: a start-up pass of a project with hundreds of models
// takes a few runs, and a pass that is stopped ends after the run under way.
constexpr size_t kJsonCheckBatch = 100;

// A file that a set of tools returned no result for is not taken for valid.
CompileResult noCheckResult() {
    CompileResult result;
    result.exception = "The JSON check gave no result for this file";
    return result;
}

// The re-read of the saved settings file `file`.
void rereadSettings(PassState& state, const std::string& file) {
    auto settings = state.config();
    state.confRefresh = true;
    state.watcher.host().fixTheConfig(state.root);
    // A file past the size limit is not read: the reload that follows refuses it.
    const auto text = Utilities::stringWithContentsOfFile(file, settings_key::kLargestFile);
    if (!text) return;
    auto parsed = json::parse(*text);
    const ordered_json saved = parsed.value && parsed.value->is_object() ? *parsed.value : ordered_json::object();

    // Locations.
    if (const ordered_json* locations = caseInsensitiveValue(saved, "preprocessorLocations")) {
        if (locations->is_null()) {
            state.compileErrors.push_back(settingsIssue(state.inRoot("vantrel.json"), noLocationsWarning()));
        } else if (locations->is_array()) {
            for (const auto& entry : *locations) {
                if (!entry.is_string()) continue;
                const std::string location = trimmedBlanksAndTabs(entry.get<std::string>());
                std::error_code ec;
                if (!fs::exists(state.inRoot(location), ec))
                    state.compileErrors.push_back(settingsIssue(
                        file, "Warning: The location '" + location + "' in 'preprocessorLocations' could not be found."));
            }
        }
    }

    // Debug: true or a number equal to 1.
    const ordered_json* debug = exactValue(saved, "debug");
    state.tempDebug = debug && ((debug->is_boolean() && debug->get<bool>()) ||
                                (debug->is_number() && debug->get<double>() == 1.0))
                          ? 1
                          : 0;

    if (!state.full) {
        // Default layout.
        const ordered_json* layout = caseInsensitiveValue(saved, "templateDefaultLayout");
        const std::string defaultLayout = layout && layout->is_string() ? layout->get<std::string>() : std::string();
        if (settings->templateDefaultLayout != defaultLayout) {
            if (auto* sender = state.watcher.refreshSender()) sender->callTheRefreshWithLayout(defaultLayout);
        }
        // Compass.
        const bool useCompass = integerOf(exactValue(saved, "useCompass")) == 1;
        compileSteps::setupCompass(state, *settings, state.processedPaths, useCompass);
        if (useCompass != settings->useCompass) state.compassChangedFullProcess = true;
        // Site map.
        sitemapSteps::settingsSaved(state, saved);
    }

    // Once per pass: the deploy-settings phase may have checked it already.
    const std::string deploySettings = state.inRoot(".githubsettings");
    auto* pages = state.watcher.githubPages();
    if (pages && std::find(state.processedPaths.begin(), state.processedPaths.end(), deploySettings) ==
                     state.processedPaths.end())
        pages->checkGithubPages(deploySettings, state.compileErrors, state.processedPaths);
}

}  // namespace

std::string noLocationsWarning() {
    return std::string("Warning: You have not configured any locations 'preprocessorLocations'. If you are using "
                       "Compass then you will also need to make sure '.compass/config.rb' has the correct settings. "
                       "Please see ") +
           VANTREL_SETTINGS_DOCS_URL + " for more information on Vantrel settings.";
}

void TablesDateCache::recordDate(const std::string& path, std::int64_t modifiedNs) {
    {
        std::lock_guard lock(tables_->fileCacheData);
        tables_->fileCache[path] = fileTimes::stampOf(path).value_or(FileStamp{modifiedNs});
    }
    tables_->ownWrites.record(path);  // the optimised image, as written back
}

void images(PassState& state) {
    const auto& lists = state.lists;
    // Every image handled is processed: an issue of an earlier pass (a link out) goes with it.
    std::vector<std::string> jpegs = lists.jpegImages.items(), pngs = lists.pngImages.items(),
                             svgs = lists.svgImages.items();
    for (auto* list : {&jpegs, &pngs, &svgs}) {
        state.processedPaths.insert(state.processedPaths.end(), list->begin(), list->end());
        for (auto& issue : ImageProcessor::takeOutLinksOut(state.root, *list))
            state.compileErrors.push_back(std::move(issue));
    }
    if (jpegs.empty() && pngs.empty() && svgs.empty()) return;
    // A pass made without shared tables hands the optimiser a cache that does not own them.
    std::shared_ptr<WatchTables> tables =
        state.sharedTables ? state.sharedTables : std::shared_ptr<WatchTables>(std::shared_ptr<void>(), &state.tables);
    auto cache = std::make_shared<TablesDateCache>(std::move(tables));
    if (!jpegs.empty()) ImageProcessor().processJpegs(jpegs, cache);
    if (!pngs.empty()) ImageProcessor().processPngs(pngs, cache);
    for (const auto& file : svgs) {
        if (state.watcher.passStopped(state.item)) return;
        auto line = ImageProcessor::processSvg(
            file, [&state](const std::string& path) { return state.watcher.engines().svg(path); }, *cache);
        if (line) state.watcher.updateActivityLog(*line);
    }
}

void checkTemplate(PassState& state, const std::string& file, const std::vector<CompileResult>& knownIssues) {
    auto settings = state.config();
    if (asciiLowercased(text::extensionOf(file)) == "haml") {
        for (auto& todo : toDoCollectors::hamlToDos(file)) state.todos.push_back(std::move(todo));
        return;
    }

    // The pages that missed this file are looked at again by the hub.
    for (const auto& issue : knownIssues)
        if (issue.missingLayoutIncludeFilepath == file) state.processedPaths.push_back(issue.filePath);

    // Tags inside raw sections are text.
    std::string page = Utilities::stringWithContentsOfFile(file);
    for (const auto& raw : DraventopParser::getRawForLiquid(page)) {
        std::string shielded = text::replacingAll(raw, "{", "<--van--<");
        shielded = text::replacingAll(shielded, "}", ">--van-->");
        page = text::replacingAll(page, raw, shielded);
    }

    const std::string templates = text::joinPath(settings->templateDirectory, "");

    // Model tags.
    const auto models = DraventopParser::getCustomModelPathForLiquid(page);
    if (models.size() >= 2) {
        state.compileErrors.push_back(templateIssue(file, "Only one 'model' tag is allowed per page"));
    } else if (models.size() == 1) {
        const std::string& name = models.front();
        const bool remote = name.size() >= 4 && asciiLowercased(name.substr(0, 4)) == "http";
        if (!remote && !projectFileExists(*settings, text::joinPath(settings->rootModels, name)))
            state.compileErrors.push_back(
                templateIssue(file, "The custom model \"" + name + "\" could not be found."));
    }

    // Layout.
    const std::string layout = DraventopParser::getLayoutPathForLiquid(page);
    if (layout == "vantrelnotonfirstline") {
        state.compileErrors.push_back(templateIssue(file, "Layout must the the first tag in an extending template"));
    } else {
        std::string name;
        bool isDefault = false;
        if (!layout.empty()) {
            name = layout + ".liquid";
        } else if (settings->templateDefaultLayout != "none" && !settings->templateDefaultLayout.empty()) {
            name = settings->templateDefaultLayout + ".liquid";
            isDefault = true;
        }
        const std::string relative = text::joinPath(text::joinPath(templates, settings->rootLayouts), name);
        if (!name.empty() && name != "none.liquid" && !isDefault && !projectFileExists(*settings, relative))
            state.compileErrors.push_back(templateIssue(file, "The layout file " + name + " could not be found",
                                                        state.inRoot(relative)));
    }

    // Includes.
    for (const auto& tag : DraventopParser::getPartialsForLiquid(page)) {
        const std::string relative = text::joinPath(text::joinPath(templates, settings->rootIncludes),
                                                    DraventopParser::getPartialsPathForLiquid(tag));
        if (!projectFileExists(*settings, relative))
            state.compileErrors.push_back(templateIssue(
                file, "The include file " + lastComponent(relative) + " could not be found", state.inRoot(relative)));
    }

    for (auto& todo : toDoCollectors::viewToDos(file)) state.todos.push_back(std::move(todo));
    for (auto& todo : toDoCollectors::publicToDos(file)) state.todos.push_back(std::move(todo));
}

void compassSettingsFolder(PassState& state) {
    if (!state.changedFolder(state.inRoot(".compass"))) return;
    const std::string file = state.inRoot(".compass/config.rb");
    std::error_code ec;
    if (!fs::exists(file, ec) || !fileTimes::fileIsNewerIn(state.tables, file, state.full, true)) return;
    auto settings = state.config();
    compileSteps::setupCompass(state, *settings, state.processedPaths, settings->useCompass);
    state.compassChangedFullProcess = true;
}

void settingsAndModelFiles(PassState& state) {
    auto settings = state.config();
    const std::string settingsFile = state.inRoot("vantrel.json");
    std::error_code ec;
    const bool settingsExist = fs::exists(settingsFile, ec);
    if (state.changedFolder(state.inRoot("")) && !settingsExist) state.watcher.noConfigLater();

    std::vector<std::string> files;
    if (!isSimple(*settings)) files = Utilities::getAllFiles(state.inRoot(settings->rootModels), {"json"});
    if (settingsExist && fileTimes::fileIsNewerIn(state.tables, settingsFile, state.full, false))
        files.push_back(settingsFile);

    bool checked = false;
    // The files that changed are checked a batch at a time, one tool run each; a file's date is
    // taken only for the batch about to be checked, so a pass that stops leaves the rest as new.
    for (size_t next = 0; next < files.size();) {
        if (state.watcher.passStopped(state.item)) return;
        std::vector<std::string> batch;
        for (; next < files.size() && batch.size() < kJsonCheckBatch; ++next) {
            const std::string& file = files[next];
            const bool changed = fileTimes::fileIsNewerIn(state.tables, file, state.full, true);
            if (changed && text::extensionOf(file) == "json") batch.push_back(file);
        }
        if (batch.empty()) continue;
        checked = true;
        std::vector<CompileResult> results = state.watcher.engines().jsonLintAll(batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            const std::string& file = batch[i];
            CompileResult result = i < results.size() ? std::move(results[i]) : noCheckResult();
            if (!result.exception.empty()) {
                result.filePath = file;
                result.type = "Model";
                state.compileErrors.push_back(std::move(result));
            } else if (asciiLowercased(lastComponent(file)) == "vantrel.json") {
                rereadSettings(state, file);
            }
            state.processedPaths.push_back(file);
        }
    }
    // A reload only for what changed: a pass over the project folder with nothing new among the
    // model and settings files leaves the pages alone.
    if (checked) state.refreshes.page();
}

}  // namespace vantrel::passPhases
