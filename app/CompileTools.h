#pragma once
// The tools of the compile steps as the program runs them: a new engine object of tools/ for
// every run.
#include <memory>

#include "pipeline/CompileEngines.h"

namespace vantrel {

std::unique_ptr<CompileEngines> makeProgramCompileEngines();

}  // namespace vantrel
