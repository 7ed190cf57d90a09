#pragma once
// Optimises one SVG image with svgo ("node_modules/svgo/bin/svgo.js" in "nodebin") under the Node
// runtime, with our lossless plugin list "vantrel-svgo.config.mjs": the file, "-o" "-" (the result
// on standard output), "--config", that list's path. svgo never writes the file itself: svgo's
// own in-place write truncates the file first, so a full disk or a stop would leave it damaged.
// The caller replaces the file with the result (tools/ImageProcessor.h, `processSvg`).
//
// Result: `output` is the optimised SVG's bytes when svgo ended with exit status 0 and gave them;
// otherwise `exception` says why it refused the file (its standard error, else how the run ended).
// A file that is not UTF-8 text is not given to svgo, which would replace its letters: the
// exception is then the refusal of tools/TextEncoding.h.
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
