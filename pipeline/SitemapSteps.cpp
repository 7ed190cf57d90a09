#include "pipeline/SitemapSteps.h"

#include <optional>

#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Utilities.h"
#include "pipeline/PassFiles.h"
#include "pipeline/PassPhases.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/Sitemap.h"
#include "pipeline/FileTimes.h"

namespace vantrel::sitemapSteps {

namespace {

// Builds the site map; a file written is the pass's own, one that could not be written an issue.
void build(PassState& state, const ConfigValues& settings, bool force) {
    if (!state.projectFolderThere()) return;  // its models folder would be made at the old path
    const auto built = Sitemap::buildSitemap(settings, force);
    if (built.written || built.failure) passFiles::settleWrite(state, built.file, "Sitemap", built.failure, "site map");
}

}  // namespace

void fullPass(PassState& state) { build(state, *state.config(), false); }

void templateChecks(PassState& state) {
    auto settings = state.config();
    const std::string models = state.inRoot(settings->rootModels);
    const std::string folder = state.modelsChanged && state.changedWithin(models)
                                   ? state.inRoot(settings->templateDirectory)
                                   : state.directory;
    // The site map depends on the template folder alone, which this loop does not change: it is
    // built at the first changed template, not again for every one.
    bool sitemapBuilt = false;
    std::optional<std::vector<CompileResult>> known;  // read at the first template that counts
    for (const auto& file : Utilities::getAllFiles(folder, {"liquid", "haml"})) {
        if (state.watcher.passStopped(state.item)) return;
        if (!state.modelsChanged && !fileTimes::fileIsNewerIn(state.tables, file, state.full, true)) continue;
        if (!known) known = state.watcher.knownIssues();
        passPhases::checkTemplate(state, file, *known);
        if (!sitemapBuilt) {
            build(state, *settings, false);
            sitemapBuilt = true;
        }
        state.processedPaths.push_back(file);
        state.refreshes.page();
    }
}

void settingsSaved(PassState& state, const ordered_json& settings) {
    const ordered_json* sitemap = objectForCaseInsensitiveKey(settings, "sitemap");
    // Only the JSON value true: "sitemap": 1 waits for the reloaded settings.
    if (sitemap && sitemap->is_boolean() && sitemap->get<bool>()) build(state, *state.config(), true);
}

}  // namespace vantrel::sitemapSteps
