#pragma once
// HTTP GET over libcurl, with explicit connect and total time-outs on every request. Only
// "http" and "https" URLs are fetched; redirects are not followed.
//
// `get` blocks its caller. A `Client` object runs `getAsync` requests on its own thread, one
// at a time in the order asked (so one is in flight at most); `done` runs on that thread.
// Destroying the client cancels the transfer in flight, drops the queued ones (their `done`
// runs with the error "cancelled") and joins the thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/SerialQueue.h"
#include "platform/http/Headers.h"

namespace vantrel::http {

struct ClientRequest {
    ClientRequest() = default;
    ClientRequest(std::string address) : url(std::move(address)) {}  // NOLINT: a URL is a request

    std::string url;
    Headers headers;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{10000};
};

struct ClientResponse {
    bool ok = false;      // an HTTP response arrived (whatever its status)
    long status = 0;
    Headers headers;      // of the last response received
    std::string body;
    std::string error;    // why no response arrived
};

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    static ClientResponse get(const ClientRequest& request);

    void getAsync(ClientRequest request, std::function<void(ClientResponse)> done);
    // True while a request runs or waits.
    bool isBusy() const;

private:
    static ClientResponse perform(const ClientRequest& request, const std::atomic<bool>* cancel);
    void runOne(const ClientRequest& request, const std::function<void(ClientResponse)>& done);

    mutable std::mutex mutex_;
    std::size_t pending_ = 0;  // asked for and not yet done
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    SerialQueue requests_;
};

}  // namespace vantrel::http
