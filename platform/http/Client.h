#pragma once
// HTTP over libcurl, with explicit connect and total time-outs on every request. Only "http"
// and "https" URLs are fetched; redirects are not followed; TLS peers are verified. Whatever a
// request asks, it ends within the limit as a whole that ClientSetup.h states (120 s and a second
// for every 16 KiB moved; lowered for tests by VANTREL_REQUEST_TIME_LIMIT_MS), with the error
// "the answer did not end within N s": no peer that drips an answer holds its caller for ever.
//
// A request is a GET, a POST (its body sent as its bytes), a PUT (its body, or the bytes of
// `bodyFile`, always with a Content-Length, never chunked) or a DELETE. The
// header fields go out in the request's order (`Headers::set` replaces a field of the same name
// in place); libcurl's own "Accept: */*" and "Expect" are left out, and every request carries
// "User-Agent: Vantrel/<version>" unless it sets its own. A failed transfer keeps no partial
// body. With `saveTo`, the body of a response whose status is 200 goes into that file (made or
// truncated, 0600) instead of `body`; the file is removed when the transfer fails or the status
// is another.
//
// `awsSigV4` signs the request with libcurl's AWS Signature V4 ("aws:amz:<region>:<service>")
// over the fields as they are sent; the caller gives the path and query in the signer's canonical
// form and sets `pathAsIs`, so that libcurl changes neither. A signed request keeps libcurl's
// "Accept: */*" (and its "Expect: 100-continue" on large bodies), which are not signed. Its keys
// are wiped when freed and appear in no error text.
//
// `get` blocks its caller. A `Client` object runs `getAsync` requests on its own thread, one
// at a time in the order asked (so one is in flight at most); `done` runs on that thread.
// `send` runs each request on a worker thread of its own, named after `label` (cut to 15
// bytes), concurrently with the others; `done` runs on that worker. Destroying the client
// cancels every transfer in flight: queued `getAsync` requests are answered "cancelled" on the
// client's thread, `send` workers end without calling their `done`; every thread is joined.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/http/Headers.h"

namespace vantrel::http {

// Keys of a signed request; wiped when freed.
struct AwsSigV4 {
    std::string provider;  // "aws:amz:<region>:<service>"
    std::string accessKey;
    std::string secretKey;
    AwsSigV4() = default;
    AwsSigV4(std::string p, std::string a, std::string s)
        : provider(std::move(p)), accessKey(std::move(a)), secretKey(std::move(s)) {}
    AwsSigV4(const AwsSigV4&) = default;
    AwsSigV4& operator=(const AwsSigV4&) = default;
    ~AwsSigV4();
};

// The largest body any request keeps in memory. Callers cap their answers far below it, sized
// for what each really holds; this bounds the reads that name no cap of their own.
inline constexpr std::size_t kMostBytesInMemory = std::size_t{64} << 20;

struct ClientRequest {
    ClientRequest() = default;
    ClientRequest(std::string address) : url(std::move(address)) {}  // NOLINT: a URL is a request

    std::string url;
    std::string method = "GET";  // "GET", "POST", "PUT" or "DELETE"
    Headers headers;
    std::string body;            // a POST's or a PUT's bytes
    std::optional<std::filesystem::path> bodyFile;  // a PUT's bytes, read as they are sent
    std::optional<std::filesystem::path> saveTo;    // where a 200 response's body goes
    std::optional<AwsSigV4> awsSigV4;
    bool pathAsIs = false;       // the path goes out exactly as written ("." and ".." kept)
    std::chrono::milliseconds connectTimeout{5000};
    // The request's own limit on the whole transfer; zero: none of its own, only the client's
    // limit as a whole (see above), which holds for every request.
    std::chrono::milliseconds totalTimeout{10000};
    // A transfer that moves no byte for this long fails; zero: no such limit.
    std::chrono::milliseconds stallTimeout{0};
    // A body (in memory or saved) larger than this ends the transfer as a failure; zero: no limit
    // of the request's own. A body kept in memory (every answer but a saved 200) is held to
    // `kMostBytesInMemory` as well, whatever the request says: no answer grows the program's
    // memory without end. A length announced beyond either is refused before the body is read;
    // the error is then "the answer is larger than N bytes", N the limit it met.
    std::size_t maxBodyBytes = 0;
    // Set: once it is true, a blocking `get` ends with the error "cancelled" (within about a second
    // while nothing moves).
    std::shared_ptr<const std::atomic<bool>> cancel;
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
    // A redirect's "Location" resolved against the URL that answered it; nothing when either
    // does not parse or the result is not "http" or "https".
    static std::optional<std::string> resolve(const std::string& base, const std::string& location);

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
