#pragma once
// Compiles one CoffeeScript file with "node_modules/coffee-script/bin/coffee" (in "nodebin")
// under the Node runtime: "-c", "-p" and the source, with "-b" first for bare output (no
// top-level function wrapper).
//
// Result: error-stream rule; on error `filePath` = the source. Output that is not UTF-8 fails
// (kOutputNotUtf8) instead of giving an empty script.
// A source that is not UTF-8 text (tools/TextEncoding.h) is not run: its refusal is the exception,
// `filePath` the source.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class CoffeeEngine {
public:
    CompileResult transformFileToJsString(const std::string& source, bool bare);

    std::string function;  // coffee
    std::string library;   // the Node runtime
};

}  // namespace vantrel
