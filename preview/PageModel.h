#pragma once
// The page model: one JSON object with "vantrel" (page and project facts, route variables, the
// debug flag, the site map), "model" (the page's own model with its collection entry laid
// over it), "request" ("query" and "form" pairs) and "global" (the model every page shares).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"
#include "preview/ModelResponse.h"
#include "preview/ModelSourceService.h"
#include "preview/PageSettings.h"

namespace vantrel {

struct PageModelRequest {
    std::filesystem::path root;          // the folder holding "models"
    std::string url;                     // the page's request path, raw, with or without extension
    std::string queryString;             // raw query text, or ""
    std::string formString;              // raw body text of a POST, or ""
    std::string customModel;             // "", a full file path, or a URL beginning with "http"
    const ordered_json* metaModel = nullptr;       // the page's collection entry, or none
    const ordered_json* routeVariables = nullptr;  // the matched route's variables, or none
};

// Builds the page model. A remote model source is fetched on the caller's thread through
// `source`. Every failure gives status 500 with "Model Error: models/<page>.json, <reason>".
ModelResponse getModel(const PageModelRequest& request, const PageSettings& config,
                       ModelSourceService& source);

// The page name of a request path: extension stripped, "/" → the default page, leading "/" cut.
std::string pageNameForUrl(std::string_view url, const PageSettings& config);

// Padded Base64 without line breaks.
std::string base64(std::string_view bytes);

}  // namespace vantrel
