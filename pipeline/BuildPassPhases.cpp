// The phase table of a build pass, in its fixed order. Built here: the custom to-dos, the moved
// folders, the deploy-settings check, the removal of the watching marker, the deleted files and
// the collections; the compile stage's phases are in CompileStage.cpp and StyleScriptStage.cpp,
// the site map's steps in SitemapSteps.cpp, the images, the template checks, the Compass settings
// folder and the settings and model files in CheckPhases.cpp.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "core/ProjectType.h"
#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/BuildPass.h"
#include "pipeline/CollectionStore.h"
#include "pipeline/CompileStage.h"
#include "pipeline/CompileSteps.h"
#include "pipeline/FileTimes.h"
#include "pipeline/PassPhases.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "pipeline/SitemapSteps.h"
#include "pipeline/StyleScriptStage.h"
#include "pipeline/ToDoCollectors.h"
#include "pipeline/WatchedFolders.h"
#include "platform/fsevents/WatchTree.h"
#include "publish/GithubPagesPreparation.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Custom to-dos: the settings' patterns, by exact extension, on the entries of each changed folder
// itself (not its subfolders), hidden ones left out. A pattern that runs out of time on one file
// is not tried on the others in this pass.
void customToDos(PassState& state) {
    const auto& patterns = state.config()->customTodos;
    std::set<std::string> givenUp;
    for (const auto& folder : state.changedFolders) {
        std::vector<std::string> names;
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (!name.starts_with(".")) names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            auto found = patterns.find(text::extensionOf(name));
            if (found == patterns.end() || found->second.empty() || givenUp.contains(found->second)) continue;
            const std::string path = text::joinPath(folder, name);
            bool timedOut = false;
            auto todos = toDoCollectors::customToDos(path, found->second, &timedOut);
            if (timedOut) givenUp.insert(found->second);
            for (auto& todo : todos) state.todos.push_back(std::move(todo));
            state.processedPaths.push_back(path);
        }
    }
}

// Gone: the path itself (a link as a link) is not there. A path that cannot be looked at for
// another reason (no access) is not taken for gone.
bool gone(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Deploy settings.
void deploySettings(PassState& state) {
    std::string path = state.inRoot(".githubsettings");
    if (!exists(path) || !fileTimes::fileIsNewerIn(state.tables, path, state.startup, true)) return;
    if (auto* pages = state.watcher.githubPages()) pages->checkGithubPages(path, state.compileErrors, state.processedPaths);
}

// The watching marker that the self-test writes goes once a pass sees it (the start-up pass
// sets Compass up instead). It is the program's own: the file-date cache never learns it, so its
// removal is no deleted file.
void watchingMarker(PassState& state) {
    if (state.startup) return;
    if (state.tables.opened) Utilities::deleteFileWatching(*state.tables.opened);
    else Utilities::deleteFileWatching(state.root);
}

// Folder entries of R/collections, without hidden ones when `skipHidden`; none when the folder
// is missing or unreadable.
std::vector<std::string> collectionFolders(const std::string& collections, bool skipHidden) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(collections, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError) || it->is_symlink(typeError)) continue;
        std::string name = it->path().filename().string();
        if (name == ".cache" || (skipHidden && name.starts_with("."))) continue;
        names.push_back(std::move(name));
    }
    return names;
}

// Collections: touch the collections the runner has not seen, run it, load its store into
// the settings in one swap, and refresh. A full pass starts from empty maps, emptied at the swap
// so that pages served while the runner works still see the previous store.
void collections(PassState& state) {
    auto config = state.config();
    const std::string folder = state.inRoot("collections");

    // Touching.
    if (!state.full && config->collectionStore && config->collectionStore->is_object() &&
        !config->collectionStore->empty()) {
        for (const auto& name : collectionFolders(folder, true)) {
            if (!config->collectionStore->contains(name)) Utilities::updateAllFileTimes(folder + "/" + name);
        }
    } else if (state.full) {
        std::set<std::string> seen;
        const std::string processed = state.inRoot("collections/.cache/processed.json");
        if (exists(processed)) {
            auto parsed = json::parse(Utilities::stringWithContentsOfFile(processed));
            if (parsed && parsed.value->is_object()) {
                for (const auto& [key, ignored] : parsed.value->items()) {
                    auto slash = key.rfind('/');
                    seen.insert(slash == std::string::npos ? std::string() : key.substr(0, slash));
                }
            }
        }
        for (const auto& name : collectionFolders(folder, false)) {
            if (!seen.contains("/collections/" + name)) Utilities::updateAllFileTimes(folder + "/" + name);
        }
    }

    // The runner. It files every broken entry again at each run, so the report's collection
    // issues take the place of all earlier ones.
    state.collectionsRun = true;
    for (auto& result : state.watcher.host().runCollections(state.root, state.inRoot(config->templateDirectory),
                                                            joined(config->ignoreDirs, ","))) {
        if (!result.exception.empty()) {
            result.type = kResultCollection;
            state.compileErrors.push_back(std::move(result));
        } else {
            state.processedPaths.push_back(result.filePath);
        }
    }

    // The store, both maps in one write.
    auto maps = loadCollectionStore(state.root, state.full, state.config()->collection);
    if (maps) state.item.config->setCollections(std::move(maps->collection), std::move(maps->collectionStore));

    state.refreshes.page();
}

bool always(const PassState&) { return true; }

}  // namespace

namespace passPhases {

void movedFolders(PassState& state) {
    const std::string directory = text::joinPath(state.directory, "");
    auto& folders = state.tables.rootFolders;
    auto recorded = folders.find(directory);
    if (recorded != folders.end() && gone(directory)) {
        // The setting the folder stands for, by the settings as they are now (an earlier move may
        // have changed them since this pass began).
        auto current = state.item.config->snapshot();
        std::optional<watchedFolders::ConfiguredFolder> setting;
        for (auto& configured : watchedFolders::configuredFolders(*current, state.root)) {
            if (configured.folder != directory) continue;
            if (!configured.key.empty()) setting = std::move(configured);
            break;
        }

        const FolderIdentity identity = recorded->second;
        std::string moved;
        FolderIdentity movedIdentity;
        for (const auto& folder : compileSteps::getAllSubdirectories(state.root)) {
            auto candidate = watchedFolders::folderIdentity(folder);
            if (candidate && candidate->sameFolder(identity)) {
                moved = text::joinPath(folder, "");
                movedIdentity = *candidate;
                break;
            }
        }
        if (!moved.empty()) {
            folders.erase(directory);
            folders[moved] = movedIdentity;
            logLine("build pass: " + directory + " moved to " + moved);
            if (setting) {
                const std::string& reference = setting->reference;
                if (!moved.starts_with(reference + "/")) {
                    logLine("build pass: " + moved + " lies outside " + reference + "; \"" + setting->key +
                            "\" is left as it is");
                } else {
                    const std::string value = moved.substr(reference.size() + 1);
                    state.item.config->update([&](ConfigValues& v) {
                        if (setting->key == "templateDirectory") v.templateDirectory = value;
                        else if (setting->key == "rootIncludes") v.rootIncludes = value;
                        else if (setting->key == "rootLayouts") v.rootLayouts = value;
                        else if (setting->key == "preprocessorScriptOutput") v.preprocessorScriptOutput = value;
                        else if (setting->key == "preprocessorStyleOutput") v.preprocessorStyleOutput = value;
                    });
                    if (!state.watcher.host().setSettingsKey(state.inRoot("vantrel.json"), setting->key, value))
                        logLine("build pass: \"" + setting->key + "\" of vantrel.json was not changed");
                    state.confRefresh = true;
                    state.rootFoldersUpdated = true;
                }
            }
        }
    }
    state.refreshes.page();
}

void deletedFiles(PassState& state) {
    auto settings = state.config();
    const bool simple = isSimple(*settings);
    const std::string models = state.inRoot(settings->rootModels);
    // The cache's own lock is held only for the copy: the image optimiser records dates meanwhile.
    std::vector<std::string> below;
    {
        std::lock_guard lock(state.tables.fileCacheData);
        for (const auto& [path, date] : state.tables.fileCache)
            if (path.starts_with(state.directory)) below.push_back(path);
    }
    const std::string marker = state.inRoot(std::string(kWatchingMarker));
    for (auto& path : below) {
        if (path == marker || !gone(path)) continue;
        if (!simple && containsIgnoringCase(path, models) && asciiLowercased(text::extensionOf(path)) == "json")
            state.modelsChanged = true;
        state.deletedPaths.push_back(std::move(path));
    }
    if (!simple && state.changedWithin(models)) {
        // A new model file.
        const auto files = Utilities::getAllFiles(models, {"json"});
        std::lock_guard lock(state.tables.fileCacheData);
        for (const auto& file : files) {
            if (!state.tables.fileCache.contains(file)) {
                state.modelsChanged = true;
                break;
            }
        }
    }
    if (state.deletedPaths.empty()) return;
    std::sort(state.deletedPaths.begin(), state.deletedPaths.end());
    {
        std::lock_guard lock(state.tables.fileCacheData);
        for (const auto& path : state.deletedPaths) state.tables.fileCache.erase(path);
    }
    state.refreshes.page();
    state.full = true;
}

}  // namespace passPhases

std::vector<PassPhase> BuildPass::defaultPhases() {
    auto compileStage = [](const PassState& s) {
        return s.full || containsIgnoringCase(s.directory + "/", s.root);
    };
    std::vector<PassPhase> phases;
    phases.push_back(
        {"custom to-dos", [](const PassState& s) { return !s.config()->customTodos.empty(); }, customToDos});
    phases.push_back(
        {"moved folders", [](const PassState& s) { return s.flag == PassFlag::rename; }, passPhases::movedFolders});
    phases.push_back({"deploy settings", always, deploySettings});
    phases.push_back({"Compass set-up", [](const PassState& s) { return s.startup; }, compileStage::compassSetup});
    phases.push_back({"watching marker", [](const PassState& s) { return !s.startup; }, watchingMarker});
    phases.push_back({"deleted files", always, passPhases::deletedFiles});
    phases.push_back({"collections",
                      [](const PassState& s) {
                          return s.full || s.changedWithin(s.inRoot("collections"));
                      },
                      collections});
    phases.push_back({"site map", [](const PassState& s) { return s.full; }, sitemapSteps::fullPass});
    phases.push_back({"import graph and compile lists", compileStage, compileStage::classifyChanges});
    phases.push_back({"preprocessor sources", compileStage, compileStage::preprocessorSources});
    phases.push_back({"stylesheets, scripts and lint reports", compileStage, compileStage::stylesheetsAndScripts});
    phases.push_back({"image optimisation", compileStage, passPhases::images});
    phases.push_back({"template checks",
                      [](const PassState& s) {
                          auto c = s.config();
                          return !isSimple(*c) && (s.modelsChanged || s.full ||
                                                         s.changedWithin(s.inRoot(c->templateDirectory)));
                      },
                      sitemapSteps::templateChecks});
    phases.push_back(
        {"Compass settings folder", [](const PassState& s) { return !s.full; }, passPhases::compassSettingsFolder});
    phases.push_back({"settings and model files",
                      [](const PassState& s) {
                          return s.full || s.changedFolder(s.inRoot("")) ||
                                 s.changedFolder(s.inRoot(s.config()->rootModels));
                      },
                      passPhases::settingsAndModelFiles});
    return phases;
}

}  // namespace vantrel
