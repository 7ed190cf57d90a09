#pragma once
// Compiles one Sass or SCSS file with the bundled Ruby Sass command ("sass/bin/sass" for the
// format "sass", else "sass/bin/scss", in "gems") under the system Ruby, without the Ruby
// variables of the environment: "-I" before sass-globbing, chunky_png, fssm and sass/lib, the
// command, "-r" "sass-globbing", "--no-cache", "--quiet", ["--line-comments"], the file.
//
// Result: error-stream rule, `filePath` = the file on error; a Ruby that cannot start gives
// "Sass error: …". Output that is not UTF-8 fails rather than give empty CSS. A custom Ruby path
// is not used: the bundled command always runs under the system Ruby. Nothing calls it yet.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

inline constexpr const char* kSassErrorPrefix = "Sass error: ";

class SassCompilerBinEngine {
public:
    CompileResult compile(const std::string& filename, const std::string& format, bool lineNumbers);

    std::string function;  // the Sass command
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
