#pragma once
// Runs the collections runner over a project's content collections. The runner keeps the
// collections store (collections/.cache/processed.json and indexed.json) and answers which
// entry files it rendered and which failed; this engine maps that answer to results.
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

inline constexpr const char* kCollectionsResultPath = "Collections";

class CollectionEngine {
public:
    // root: the project root; with: the root joined with the template folder; ignores: the
    // ignored folders joined with ",". Errors first (filePath = entry file, exception = text),
    // then successes (output "ok"); a run that fails as a whole is one result "Collections".
    std::vector<CompileResult> run(const std::string& root, const std::string& with, const std::string& ignores);

    // Maps the runner's standard output (steps 5 to 7 of the contract; invalid UTF-8 replaced).
    static std::vector<CompileResult> mapAnswer(const std::string& output);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
