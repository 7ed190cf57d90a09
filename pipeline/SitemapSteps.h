#pragma once
// The build pass's steps that rebuild the site map (Sitemap.h): after the collections of a full
// pass, after each changed template of the template checks, and when a saved settings file turns
// it on. The loop of the template checks is here; the checks of one template are in
// PassPhases.h.
#include "pipeline/BuildPass.h"

namespace vantrel::sitemapSteps {

// A full pass: the site map, when the settings have it on.
void fullPass(PassState& state);
// The templates of the changed folder (every template of the project when a model file changed):
// each one changed since the last pass is checked, rebuilt into the site map, processed and
// refreshed.
void templateChecks(PassState& state);
// A saved settings file `settings` re-read in a pass that is not full: when its "sitemap" (any
// letter case) is the JSON value true, the site map is written at once, before the settings are
// reloaded.
void settingsSaved(PassState& state, const ordered_json& settings);

}  // namespace vantrel::sitemapSteps
