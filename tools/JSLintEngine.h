#pragma once
// Lints scripts with "node_modules/jshint/bin/jshint" (in "nodebin") under the Node runtime,
// with jshint's shipped defaults and any ".jshintrc" it finds above a script (a project's own
// settings apply).
//
// The caller's argument list is changed: the tool's path is put at its front, and the list is
// then the vector after the Node runtime. Result: error-stream rule (the findings are the
// output); no `filePath`.
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

class JSLintEngine {
public:
    CompileResult lintFiles(std::vector<std::string>& arguments);

    std::string function;  // jshint
    std::string library;   // the Node runtime
};

}  // namespace vantrel
