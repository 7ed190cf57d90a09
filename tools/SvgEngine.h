#pragma once
// Optimises one SVG image in place with svgo ("node_modules/svgo/bin/svgo.js" in "nodebin")
// under the Node runtime, with our lossless plugin list "vantrel-svgo.config.mjs": the file,
// "--config", that list's path. A file svgo cannot parse stays as it is.
//
// Result: empty-output rule (svgo's summary is the output).
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class SvgEngine {
public:
    CompileResult encode(const std::string& file);

    std::string function;  // svgo
    std::string library;   // the Node runtime
};

}  // namespace vantrel
