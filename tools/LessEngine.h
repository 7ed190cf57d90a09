#pragma once
// Compiles one Less file with lessc ("node_modules/less/bin/lessc" in "nodebin") under the Node
// runtime, which writes the CSS on standard output.
//
// Vector: without a map, the source, "--no-color", ["--line-numbers=comments"], "--quiet"; with
// a map, the source, ["--line-numbers=comments"], "--no-color", "--source-map=<M>",
// "--source-map-basepath=<root>", "--source-map-rootpath=/", "--quiet", where M is a file named
// as the map ("<CSS name>.map") in a folder of its own in the program's private temporary folder:
// lessc writes the map there, never into the project, and the engine then writes it to
// `sourceMapPath(outputFile)` through the project's write rule (core/ProjectWrite.h, `root` the
// project) at that moment, so a map path that became a link out of the project or to a source
// while lessc ran is not written (named with its reason in the result's `sideFile` /
// `sideFileFailure` for the caller to report; the CSS stays a success). The map's text is what lessc
// gives for its own path (the annotation names the map by its file name).
// "--quiet" keeps lessc's warnings off standard error, where they would count as a failure.
//
// Result: error-stream rule. On error `filePath` and `line` are the file and line that the first
// line of lessc's text names (" in <file> on line L, column C:") when that file exists, else
// `filePath` is the source. Output that is not UTF-8 fails rather than give empty CSS.
// A source that is not UTF-8 text (tools/TextEncoding.h) is not run: its refusal is the exception,
// `filePath` the source.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class LessEngine {
public:
    CompileResult transformFileToCssString(const std::string& source, bool lineNumbers, const std::string& outputFile,
                                           bool sourceMap, const std::string& root);

    // Where the map of `outputFile` is written.
    static std::string sourceMapPath(const std::string& outputFile) { return outputFile + ".map"; }
    // The file and line that lessc's error text names, when that file exists.
    static void locateError(CompileResult& result, const std::string& source);

    std::string function;  // lessc
    std::string library;   // the Node runtime
};

}  // namespace vantrel
