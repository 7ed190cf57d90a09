#pragma once
// The model source fetch over HTTP: GET with "Accept: application/json", 5 s to connect and
// 15 s in all, on the caller's thread; only "http" and "https" URLs, redirects not followed. The body of a 200 reply that is not "null" is the
// answer; any other status, "null", a body larger than `kMostBytes`, or a transport failure gives "".
#include <cstddef>
#include <string>

#include "service/ModelSourceService.h"

namespace vantrel {

class HttpModelSource : public ModelSourceService {
public:
    HttpModelSource() = default;
    HttpModelSource(long connectTimeoutMs, long totalTimeoutMs)
        : connectTimeoutMs_(connectTimeoutMs), totalTimeoutMs_(totalTimeoutMs) {}

    // The largest model source read: a page's model or a site's data file as JSON text.
    static constexpr std::size_t kMostBytes = std::size_t{8} << 20;

    std::string sourceService(const ordered_json& request) override;

    // The URL asked for: with a service, its base + one "/" + path + ".json" (the path's
    // characters outside the URL path set percent-encoded); without, the path unchanged.
    static std::string urlFor(const ordered_json& request);

private:
    long connectTimeoutMs_ = 5000;
    long totalTimeoutMs_ = 15000;
};

}  // namespace vantrel
