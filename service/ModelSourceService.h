#pragma once
// The online service client's model source fetch, as the page-model builder uses it.
// `request` holds "path" and "service" (texts). With a non-empty "service" the text at
// service base + "/" + path + ".json" is fetched; with an empty one "path" is fetched as a URL.
// The answer is the body of a 200 reply that is not "null" and is UTF-8 text, else "" (never an
// error).
#include <string>

#include "core/Json.h"

namespace vantrel {

class ModelSourceService {
public:
    virtual ~ModelSourceService() = default;
    virtual std::string sourceService(const ordered_json& request) = 0;
};

}  // namespace vantrel
