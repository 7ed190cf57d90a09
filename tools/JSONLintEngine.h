#pragma once
// Checks JSON files with our "vantrel-jsonlint.js" (in "nodebin") under the Node runtime: one
// file per run (`parse`), or many in one run (`parseAll`, the script's "--each" form).
//
// Result of a file: its report, every "\n" removed, is the `exception` with `filePath` = the
// file; `output` is never set. A valid file gives an empty result.
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

class JSONLintEngine {
public:
    // One run for one file. The report is the script's standard output; standard error counts
    // only when standard output is empty: the script writes there only when it could not check
    // the file at all, which is no pass.
    CompileResult parse(const std::string& file);

    // One run for all `files` (their paths must fit on one command line: callers check a few
    // hundred at a time). One result per file, in order, each as `parse` gives it for that file.
    // A file that the run ended without reporting (a launch failure, a death by a signal, the
    // script unable to check, output that is not its record) is no pass: it fails with the
    // launch failure, the process end's wording, the script's standard error or kNoJsonLintReport,
    // in that order of preference. No run for an empty list.
    std::vector<CompileResult> parseAll(const std::vector<std::string>& files);

    std::string function;  // vantrel-jsonlint.js
    std::string library;   // the Node runtime
};

inline constexpr const char* kNoJsonLintReport = "vantrel-jsonlint.js ended without a report on this file";

}  // namespace vantrel
