#pragma once
// Minifies one script with uglifyjs ("node_modules/uglify-js/bin/uglifyjs" in "nodebin") under
// the Node runtime.
//
// A file that is blank once white space is removed (or missing) gives output " " (kBlankMinified)
// and runs nothing; the build pass writes that blank over a minified copy only for a source that
// is blank itself. A file whose bytes are not UTF-8 text runs nothing either: the minifier would
// replace the letters of another encoding; it fails with the refusal of tools/TextEncoding.h
// (the file and its encoding named). Otherwise the vector is: the file, "-c", "-m", "--comments",
// "/!|@license|@preserve/" (licence comments stay). A run ended at its time or memory limit, or by
// a signal, fails with the wording of the process end (`processEndText`: "uglifyjs did not finish
// within 3 minutes and was stopped"). Any other failure - a message on standard error, an output
// that is empty or only white space (a script of comments alone), a Node or module that cannot
// start - gives the fixed text kMinifyFailed; the minifier's own text is not passed on. A failure
// has `filePath` = the file. Success sets only `output`.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

inline constexpr const char* kBlankMinified = " ";
inline constexpr const char* kMinifyFailed = "The file could not be minifed due to an error, please check your script.";

class UglifyEngine {
public:
    CompileResult uglify(const std::string& path);
    // The same for the live-refresh client script; sets `liveReloadScript`.
    CompileResult uglifyLiveReload(const std::string& path);

    std::string function;  // uglifyjs
    std::string library;   // the Node runtime
    bool liveReloadScript = false;
};

}  // namespace vantrel
