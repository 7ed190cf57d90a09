#pragma once
// Minifies one stylesheet with "node_modules/clean-css-cli/bin/cleancss" (in "nodebin") under
// the Node runtime: "--inline" "none", the file's text on standard input (so that any name the
// file system allows is read as it is), run in the file's folder (clean-css writes kept @import
// paths relative to its working folder, so they stay as written). A file that cannot be read
// fails with "<name> could not be read: <reason>".
//
// Result: error-stream rule with every "\n" removed from the error text. Warnings are repairs
// clean-css made (an invalid property or stray characters dropped), not failures, and are dropped
// first: each runs from a line starting "WARNING:" to the next line that starts a message, so a
// warning quoting characters across lines goes whole. `filePath` = the file always. A file that is
// not UTF-8 text (tools/TextEncoding.h) is not run: its refusal is the exception.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class CleanCssEngine {
public:
    CompileResult compress(const std::string& file);

    std::string function;  // cleancss
    std::string library;   // the Node runtime
};

}  // namespace vantrel
