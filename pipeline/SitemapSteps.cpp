#include "pipeline/SitemapSteps.h"

#include <filesystem>

#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Utilities.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/Sitemap.h"
#include "platform/Unbuilt.h"

namespace vantrel::sitemapSteps {

void fullPass(PassState& state) { Sitemap::buildSitemap(*state.config(), false); }

void templateChecks(PassState& state) {
    auto settings = state.config();
    const std::string models = state.inRoot(settings->rootModels);
    const std::string folder = state.modelsChanged && containsIgnoringCase(state.directory, models)
                                   ? state.inRoot(settings->templateDirectory)
                                   : state.directory;
    // The site map depends on the template folder alone, which this loop does not change: it is
    // built at the first changed template, not again for every one.
    bool sitemapBuilt = false;
    for (const auto& file : Utilities::getAllFiles(folder, {"liquid", "haml"})) {
        if (state.watcher.passStopped(state.item)) return;
        if (!state.modelsChanged && !ProjectWatcher::fileIsNewerIn(state.tables, file, state.full, true)) continue;
        // The checks of the template itself are not built yet.
        if (!sitemapBuilt) {
            Sitemap::buildSitemap(*settings, false);
            sitemapBuilt = true;
        }
        state.processedPaths.push_back(file);
        state.refreshes.page();
    }
    Unbuilt::note("template checks");
}

void settingsAndModelFiles(PassState& state) {
    const std::string file = state.inRoot("vantrel.json");
    std::error_code ec;
    // One date test, which also records the date (in full passes too, for the passes after).
    if (std::filesystem::exists(file, ec) && ProjectWatcher::fileIsNewerIn(state.tables, file, state.full, true) &&
        !state.full) {
        auto parsed = json::parseFile(file);
        if (parsed) {
            const ordered_json* sitemap = objectForCaseInsensitiveKey(*parsed.value, "sitemap");
            // Only the JSON value true: "sitemap": 1 waits for the reloaded settings.
            if (sitemap && sitemap->is_boolean() && sitemap->get<bool>()) Sitemap::buildSitemap(*state.config(), true);
        }
    }
    Unbuilt::note("checking the settings and model files");
}

}  // namespace vantrel::sitemapSteps
