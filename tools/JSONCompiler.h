#pragma once
// Checks that a JSON file parses, with the JSON runner under the system Ruby. The result's
// `exception` is empty when the file parses, else the runner's one-line description.
#include <chrono>
#include <optional>
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class JSONCompiler {
public:
    // `path`: the absolute path of the JSON file.
    CompileResult compile(const std::string& path);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
    // When set, a check that runs longer is killed with its process group and `timedOut` is set.
    std::optional<std::chrono::milliseconds> timeout;
    bool timedOut = false;
};

inline constexpr const char* kNeedSystemRuby = "You need System Ruby at /usr/bin/ruby to run Vantrel";

}  // namespace vantrel
