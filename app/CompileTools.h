#pragma once
// The tools of the compile steps as the program runs them: a new engine object of tools/ for
// every run. The style compilers are the real ones; the script, minify and encode tools are
// stand-ins that fail every run (and note what is missing) until those engines exist.
#include <memory>

#include "pipeline/CompileEngines.h"

namespace vantrel {

std::unique_ptr<CompileEngines> makeProgramCompileEngines();

}  // namespace vantrel
