#include "service/ModelSourceFetch.h"

#include <chrono>

#include "platform/http/Client.h"
#include "core/QueryPairs.h"
#include "core/Text.h"

namespace vantrel {

std::string HttpModelSource::urlFor(const ordered_json& request) {
    std::string path = request.is_object() ? request.value("path", "") : "";
    std::string service = request.is_object() ? request.value("service", "") : "";
    if (service.empty()) return path;
    // Trailing "/" of the base collapse into the one put before the path; the scheme's "//" stays.
    size_t scheme = service.find("://");
    size_t keep = scheme == std::string::npos ? 0 : scheme + 3;
    while (service.size() > keep && service.back() == '/') service.pop_back();
    size_t start = path.find_first_not_of('/');
    path = start == std::string::npos ? std::string() : path.substr(start);
    return service + "/" + percentEncode(path, "-._~/!$&'()*+,;=:@") + ".json";
}

std::string HttpModelSource::sourceService(const ordered_json& request) {
    http::ClientRequest get;
    get.url = urlFor(request);
    if (get.url.empty()) return std::string();
    get.headers.set("Accept", "application/json");
    get.connectTimeout = std::chrono::milliseconds(connectTimeoutMs_);
    get.totalTimeout = std::chrono::milliseconds(totalTimeoutMs_);
    get.maxBodyBytes = kMostBytes;
    http::ClientResponse reply = http::Client::get(get);
    // A body that is not UTF-8 text is no model source: it would reach the page model altered.
    if (!reply.ok || reply.status != 200 || reply.body == "null" || !text::isValidUtf8(reply.body))
        return std::string();
    return reply.body;
}

}  // namespace vantrel
