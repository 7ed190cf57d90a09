#pragma once
// The compile stage's phases that BuildPassPhases.cpp puts into the pass's table.
#include "pipeline/BuildPass.h"

namespace vantrel::compileStage {

// The import graph, the classification of changed files into the work lists (and the refreshes
// of changed files that nothing compiles), and the simple-mode refresh.
void classifyChanges(PassState& state);
// Sass, Less, Stylus and CoffeeScript sources: to-dos of imports, up-to-date sources passed
// over, the rest compiled; failures become issues.
void preprocessorSources(PassState& state);
// The start-up pass's Compass set-up.
void compassSetup(PassState& state);

}  // namespace vantrel::compileStage
