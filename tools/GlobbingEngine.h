#pragma once
// Expands a glob import of a Sass source ("parts/*") into the files it matches, with the globbing
// script "vantrel_globbing/vantrel-globbing.rb" of "gems" under the system Ruby (without the
// Ruby variables of the environment): "--location" <folder> "--regex" <pattern>, the pattern
// without one leading "/" unless it is "/" itself. The script prints the matching files, relative
// to the folder, joined by ","; the answer is that text without white space, or kGlobbingError
// when the script wrote to standard error, matched nothing or could not run.
#include <string>

#include "core/DraventopParser.h"

namespace vantrel {

class GlobbingEngine : public GlobExpander {
public:
    // The paths matched by `with` in `folder`, comma-separated, or kGlobbingError.
    std::string run(const std::string& folder, const std::string& with) override;

    std::string function;  // the globbing script
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
