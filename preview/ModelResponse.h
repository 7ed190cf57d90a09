#pragma once
// The result of building a page model: status 200 with the model, or 500 with the error.
#include <string>

#include "platform/Json.h"

namespace vantrel {

struct ModelResponse {
    int status = 200;
    ordered_json model = ordered_json::object();  // the page model handed to the runners
    std::string modelString;                      // the page's own model text ("{}" when none)
    std::string encodedString;                    // Base64 of the JSON text of `model`
    std::string error;                            // when status is 500
};

}  // namespace vantrel
