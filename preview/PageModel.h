#pragma once
// The page model: one JSON object with "vantrel" (page and project facts, route variables, the
// debug flag, the site map), "model" (the page's own model with its collection entry laid
// over it), "request" ("query" and "form" pairs) and "global" (the model every page shares).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "preview/PageUtilities.h"
#include "core/Json.h"
#include "preview/ModelResponse.h"
#include "service/ModelSourceService.h"
#include "preview/PageSettings.h"

namespace vantrel {

// The page model is built by Utilities::getModel (PageModel.cpp).

// The page name of a request path: extension stripped, "/" → the default page, leading "/" cut.
std::string pageNameForUrl(std::string_view url, const PageSettings& config);

// Padded Base64 without line breaks.
std::string base64(std::string_view bytes);

}  // namespace vantrel
