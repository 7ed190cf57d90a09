#pragma once
// Expands a glob import of a Sass source ("parts/*") into the files it matches, through the
// globbing script among the resources. Stand-in until that script exists: every call notes
// "the globbing engine" as not built and answers kGlobbingError, so the import is emptied and
// "Globbing Error" is logged, as for any failed expansion.
#include <string>

#include "core/DraventopParser.h"

namespace vantrel {

class GlobbingEngine : public GlobExpander {
public:
    // The paths matched by `with` in `folder`, comma-separated, or kGlobbingError.
    std::string run(const std::string& folder, const std::string& with) override;
};

}  // namespace vantrel
