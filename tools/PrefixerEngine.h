#pragma once
// Adds vendor prefixes to one stylesheet with our "vantrel-autoprefixer.js" (in "nodebin", over
// postcss and autoprefixer) under the Node runtime, which prints the prefixed CSS.
//
// Vector: the browsers (queries joined with ","), the input path, the source-map flag lower-cased,
// the empty text, and the input path with every occurrence of the root text removed (the path
// the script names in its messages; an empty root removes nothing).
// Result: empty-output rule with every "\n" removed from the error text. An empty stylesheet
// prints nothing on either stream: `exception` is "" and there is no output. A stylesheet that is
// not UTF-8 text is not run: the exception is the refusal of tools/TextEncoding.h, `filePath` the input.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class PrefixerEngine {
public:
    CompileResult prefix(const std::string& browsers, const std::string& input, const std::string& root,
                         const std::string& sourceMap);

    std::string function;  // vantrel-autoprefixer.js
    std::string library;   // the Node runtime
};

}  // namespace vantrel
