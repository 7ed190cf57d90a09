#pragma once
// Compiles one Sass or SCSS file with the script folder "vantrel-sass" of "nodebin" under the Node
// runtime: the source, "true" or "false" (debug: the CSS carries an inline source map), and the
// load paths joined by ",". The script prints the CSS, or the error on standard error.
//
// Result: error-stream rule, `filePath` = source on error. Output that is not UTF-8 fails rather
// than give empty CSS. Nothing calls it yet.
// A source that is not UTF-8 text (tools/TextEncoding.h) is not run: its refusal is the exception,
// `filePath` the source.
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

class NodeSassEngine {
public:
    CompileResult compile(const std::string& source, const std::vector<std::string>& loadPaths, bool debug);

    std::string function;  // the script folder
    std::string library;   // the Node runtime
};

}  // namespace vantrel
