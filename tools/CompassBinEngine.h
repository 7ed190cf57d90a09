#pragma once
// Compiles a Compass project, and installs Compass extensions.
//
// `run`: with no Ruby of the user's (customRuby off, or no Ruby path and no usable auto Ruby)
// the system Ruby (ToolResources::systemRuby(), without the Ruby variables of the environment)
// runs the bundled Compass "compass-1.0.1/bin/compass" with the bundled gem folders on its load
// path: "compile" "--boring" <folder>. With a Ruby path (customRuby on) that Ruby runs
// "compass_runner.rb" with "-E" "utf-8", the gem path, <folder>/.compass/config.rb and the gem
// home, in the user's environment; the runner loads the user's Compass. The auto Ruby
// "ruby|gem home|gem path" is used when customRuby is on and neither path is given. The project
// folder is never on Ruby's load path.
//
// Result: standard error is the `exception` (no `filePath`). Otherwise every "error <file>
// (<message>)" line of standard output gives `filePath` = the file as printed and `exception` =
// the message; the last one wins. With no error `output` is empty: Compass writes the CSS.
//
// `install`: the bundled Compass's "install" <lib> with the project's compass/config.rb, each
// "lib" folder of the installed gems (the application support folder's "gems") on the load path.
// Answers [standard output, standard error]; ["", reason] when Ruby cannot start.
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

class CompassBinEngine {
public:
    // folder: the project root (holding .compass/config.rb).
    CompileResult run(const std::string& folder, const std::string& customRubyPath,
                      const std::string& customGemPath, bool customRuby, const std::string& autoRuby);

    std::vector<std::string> install(const std::string& folder, const std::string& lib);

    // The direct subfolders of `folder` (full paths, sorted), without descending; none when it
    // cannot be read.
    static std::vector<std::string> getAllSubdirectories(const std::string& folder);

    std::string function;  // the Compass tool or runner script
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
