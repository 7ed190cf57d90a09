#pragma once
// Inlines small images into one stylesheet with our "vantrel-base64.js" (in "nodebin") under the
// Node runtime: references written url(…?base64) that resolve to a png, jpg, jpeg, gif, svg or
// webp image of at most 32 KiB under the project root become data URIs, in place. The script
// prints "true" when it rewrote the file, else "false".
//
// Vector: the stylesheet, the root. A stylesheet without the "?base64" marker answers "false"
// at once and runs nothing. Result: empty-output rule with every "\n" removed from both texts.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class BaseSixtyFourEngine {
public:
    CompileResult encode(const std::string& file, const std::string& root);

    std::string function;  // vantrel-base64.js
    std::string library;   // the Node runtime
};

inline constexpr const char* kBase64Marker = "?base64";

}  // namespace vantrel
