#pragma once
// Announcing a running server on the local network (DNS-SD). The default advertiser does
// nothing: the preview server is found through the address the application shows.
#include <string>

namespace vantrel::http {

class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Called after a successful start, with the service type (such as "_http._tcp."), the
    // service name (may be empty) and the listening port.
    virtual void publish(const std::string& type, const std::string& name, int port) {
        (void)type, (void)name, (void)port;
    }
    // Called when the server stops.
    virtual void unpublish() {}
};

}  // namespace vantrel::http
