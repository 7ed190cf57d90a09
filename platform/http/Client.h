#pragma once
// HTTP over libcurl, with explicit connect and total time-outs on every request. Only "http"
// and "https" URLs are fetched; redirects are not followed; TLS peers are verified.
//
// A request is a GET, or a POST when it has a method "POST" and a body (sent as its bytes). The
// header fields go out in the request's order (`Headers::set` replaces a field of the same name
// in place); libcurl's own "Accept: */*" and "Expect" are left out, and every request carries
// "User-Agent: Vantrel/<version>" unless it sets its own. A failed transfer keeps no partial
// body.
//
// `get` blocks its caller. A `Client` object runs `getAsync` requests on its own thread, one
// at a time in the order asked (so one is in flight at most); `done` runs on that thread.
// `send` runs each request on a worker thread of its own, named after `label` (cut to 15
// bytes), concurrently with the others; `done` runs on that worker. Destroying the client
// cancels every transfer in flight: queued `getAsync` requests are answered "cancelled" on the
// client's thread, `send` workers end without calling their `done`; every thread is joined.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/http/Headers.h"

namespace vantrel::http {

struct ClientRequest {
    ClientRequest() = default;
    ClientRequest(std::string address) : url(std::move(address)) {}  // NOLINT: a URL is a request

    std::string url;
    std::string method = "GET";  // "GET" or "POST"
    Headers headers;
    std::string body;            // a POST's bytes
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
    // True while a `getAsync` request runs or waits.
    bool isBusy() const;

    // Never blocks the caller; `done` is called once on the request's worker, or never when the
    // client is destroyed first.
    void send(ClientRequest request, const std::string& label, std::function<void(ClientResponse)> done);
    // The same, the request made on the worker: when `prepare` gives nothing, nothing is sent and
    // `done` gets a response whose error is the text `prepare` left in its argument.
    using Prepare = std::function<std::optional<ClientRequest>(std::string& whyNot)>;
    void send(Prepare prepare, const std::string& label, std::function<void(ClientResponse)> done);
    // Workers that are running (for tests).
    std::size_t sendersRunning() const;

    static std::string userAgent();
    // The host of an "http" or "https" URL (brackets of an IPv6 address removed), or nothing.
    static std::optional<std::string> hostOf(const std::string& url);
    // True for "https" URLs, and for "http" ones to 127.0.0.0/8, ::1 or "localhost": where a
    // password, a token or a key may be sent.
    static bool isPrivateTransport(const std::string& url);

private:
    struct Sender;
    static ClientResponse perform(const ClientRequest& request, const std::atomic<bool>* cancel);
    void runOne(const ClientRequest& request, const std::function<void(ClientResponse)>& done);
    void reapFinishedLocked();

    mutable std::mutex mutex_;
    std::size_t pending_ = 0;  // asked for and not yet done
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::vector<std::unique_ptr<Sender>> senders_;  // under mutex_
    SerialQueue requests_;
};

}  // namespace vantrel::http
