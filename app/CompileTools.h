#pragma once
// The tools of the compile steps as the program runs them: a new engine object of tools/ for
// every run. A map that a compiler makes is written under the write rule of the project that
// `config` holds at that moment (an empty root there writes no map).
#include <memory>

#include "pipeline/CompileEngines.h"

namespace vantrel {

class Config;

std::unique_ptr<CompileEngines> makeProgramCompileEngines(const Config& config);

}  // namespace vantrel
