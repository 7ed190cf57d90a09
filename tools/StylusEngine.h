#pragma once
// Compiles one Stylus file with "node_modules/stylus/bin/stylus" in "nodebin" under the Node
// runtime: "--print", ["--line-numbers"], the source.
//
// Result: error-stream rule (a `warn()` is an error too). The error keeps the lines from
// "<Name>Error:" up to Node's stack ("    at …"); its `filePath` and `line` are those of
// "<Name>Error: <file>:L:C" when that file exists, else `filePath` is the source. The CSS loses
// the line comments that point into Stylus's own function library. Output that is not UTF-8
// fails rather than give empty CSS.
// A source that is not UTF-8 text (tools/TextEncoding.h) is not run: its refusal is the exception,
// `filePath` the source.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class StylusEngine {
public:
    CompileResult transformFileToCssString(const std::string& source, bool lineNumbers);

    // The error text without Node's report around it, and the file and line it names.
    static void cleanError(CompileResult& result, const std::string& source);
    // The CSS without "/* line N : <stylus>/lib/functions/index.styl */" comments.
    static std::string cleanOutput(const std::string& css, const std::string& stylusFolder);

    std::string function;  // the stylus program
    std::string library;   // the Node runtime
};

}  // namespace vantrel
