#pragma once
// The build pass's steps that rebuild the site map (Sitemap.h): after the collections of a full
// pass, after each changed template of the template checks, and when a saved settings file turns
// it on. The template checks and the settings phase are built here only as far as the site map
// needs; what they still lack is noted as not built yet.
#include "pipeline/BuildPass.h"

namespace vantrel::sitemapSteps {

// A full pass: the site map, when the settings have it on.
void fullPass(PassState& state);
// The templates of the changed folder (every template of the project when a model file changed):
// each one changed since the last pass is rebuilt into the site map, processed and refreshed.
void templateChecks(PassState& state);
// A pass that is not full over a changed settings file: when its "sitemap" (any letter case) is
// the JSON value true, the site map is written at once, before the settings are reloaded.
void settingsAndModelFiles(PassState& state);

}  // namespace vantrel::sitemapSteps
