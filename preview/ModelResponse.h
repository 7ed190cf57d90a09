#pragma once
// The result of building a page model: readers test `status` against 500 first, then use
// `model` or `encodedString`, or show `error`.
#include <string>

#include "core/Json.h"

namespace vantrel {

struct ModelResponse {
    int status = 200;                             // 200 built, 500 failed
    ordered_json model = ordered_json::object();  // handed to the template runners
    std::string modelString;    // JSON text of the page's own model file or source ("{}" when none)
    std::string encodedString;  // Base64 of the JSON text of `model`
    std::string error;          // when status is 500
};

}  // namespace vantrel
