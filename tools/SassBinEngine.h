#pragma once
// Compiles one Sass or SCSS file with the Ruby Sass runner ("sass_runner.rb" in "gems").
//
// The Ruby: the system Ruby with the bundled gems (ruby "/usr/bin/ruby", gem path
// "vantrelgems"), run as ToolResources::systemRuby() without the Ruby variables of the
// environment; or the user's Ruby and gem path as given; or, when `customRuby` is set, no paths
// were specified and `autoRuby` is "ruby|gem home|gem path", those three. A user's Ruby runs with
// the user's environment, with "bin/ruby" appended unless the path ends so.
//
// Vector: with the bundled gems, "-I" before sass-globbing, chunky_png, fssm and sass/lib (and
// "-E" "utf-8" first with `mavericks`); with any other gem path "-E" "utf-8". No project folder
// is put on Ruby's load path: Ruby would load a project's own rubygems.rb and the like before
// the runner. Then the runner, the gem path, the source, the format and nine words: line numbers,
// debug info, source map, cache, globbing ("true"/"false"), the output style, the cache folder
// (the root when caching), the CSS path and the gem home; with a source map (and a CSS path), one
// more: the file in a folder of ours where the runner writes the map's bytes (tools/ToolMap.h),
// which the engine then writes to "<CSS path>.map" through the write rule of the project `root`
// (the result's `sideFile` names it, `sideFileFailure` says why it was not written).
//
// Result: standard error, or the runner's output behind "vantrel_sass_error" (every marker
// removed), is the `exception` with `filePath` = source; else the CSS is the `output`. A Ruby
// that cannot start, or an empty gem path, gives "Custom Ruby error: …"; output that is not
// UTF-8 fails rather than give empty CSS.
#include <string>

#include "core/CompileResult.h"
#include "core/Json.h"

namespace vantrel {

inline constexpr const char* kSassRunnerMarker = "vantrel_sass_error";
inline constexpr const char* kCustomRubyErrorPrefix = "Custom Ruby error: ";
// The Ruby and gem path by which the caller names the system Ruby with the bundled gems.
inline constexpr const char* kSystemRubyPath = "/usr/bin/ruby";
inline constexpr const char* kBundledGems = "vantrelgems";

class SassBinEngine {
public:
    struct Call {
        std::string source;         // the source path
        std::string format;         // "sass" or "scss"
        bool lineNumbers = false;
        bool debugInfo = false;
        std::string rubyPath = kSystemRubyPath;
        std::string gemPath = kBundledGems;
        bool customRuby = false;
        ordered_json sassOptions;   // the settings' "sass" object
        std::string root;           // the project root
        std::string outputCssPath;
        bool mavericks = false;     // the older tool variants (RubyChoice::systemVersionSelectsVariants)
        bool specifiedRubyPaths = false;
        std::string autoRuby;
    };
    CompileResult compile(const Call& call);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
