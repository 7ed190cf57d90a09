#pragma once
// Checks one JSON file with our "vantrel-jsonlint.js" (in "nodebin") under the Node runtime. The
// script prints nothing for valid JSON and its report on standard output otherwise.
//
// Result: any standard output, every "\n" removed, is the `exception` with `filePath` = the
// file; `output` is never set. Standard error counts only when standard output is empty: the
// script writes there only when it could not check the file at all, which is no pass.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class JSONLintEngine {
public:
    CompileResult parse(const std::string& file);

    std::string function;  // vantrel-jsonlint.js
    std::string library;   // the Node runtime
};

}  // namespace vantrel
