#pragma once
// Checks that a JSON file parses, with the JSON runner under the system Ruby. The result's
// `exception` is empty when the file parses, else the runner's one-line description.
#include <string>

#include "app/CompileResult.h"

namespace vantrel {

class JSONCompiler {
public:
    // `path`: the absolute path of the JSON file.
    CompileResult compile(const std::string& path);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
};

inline constexpr const char* kNeedSystemRuby = "You need System Ruby at /usr/bin/ruby to run Vantrel";

}  // namespace vantrel
