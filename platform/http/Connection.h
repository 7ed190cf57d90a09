#pragma once
// The per-connection handler: "request in, reply out". The server makes one with its factory
// for every accepted connection and calls it one request at a time, so a handler needs no
// locking of its own state; replies on one connection keep their order. A request is first
// offered to `httpResponseAtOnce` on the connection's I/O thread; whatever that declines runs
// on a worker thread. Every hook may be called without a socket, which is how pages are tested.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/Headers.h"
#include "platform/http/Reply.h"
#include "platform/http/Request.h"

namespace vantrel::http {

class WebSocket;

// An error reply on its way out: 400, 404, 405, 413, 416, 431, 500 or 505. The hook may change
// headers and body; the server then sets "Content-Length" from the body (and sends no body
// for HEAD). 416 arrives with "Content-Range: bytes */<length>".
struct ErrorResponse {
    int status = 500;
    Headers headers;
    std::string body;
};

class Connection {
public:
    virtual ~Connection() = default;

    // The reply for a request whose method passed `supportsMethod`; nothing means 404. A throw
    // gives 500. The default is `defaultFileReply`.
    virtual std::unique_ptr<Reply> httpResponseForMethod(const Request& request);

    // The reply for a request whose answer is cheap (no waiting, no long work), made on an I/O
    // thread; nothing means "not at once": the request then goes to a worker, which calls the
    // hooks from the start as for any request. Such a reply changes nothing outside itself, and
    // a handler declines before it would: the server may still drop a reply made here and ask
    // a worker after all (a byte range it cannot satisfy). Called only for requests that
    // `supportsMethod` allows and that are no upgrade; a throw counts as declining. The default
    // declines everything.
    virtual std::unique_ptr<Reply> httpResponseAtOnce(const Request& request) {
        (void)request;
        return nullptr;
    }

    // The method gate: false answers 405. The default allows "GET" and "HEAD".
    virtual bool supportsMethod(std::string_view method, std::string_view path);

    // Sees every error reply, with the request as far as it was read.
    virtual void preprocessErrorResponse(const Request& request, ErrorResponse& response);

    // Adds the default headers (such as "Content-Type") for a reply that is not a byte range,
    // before the reply's own headers are copied over them. The default adds nothing.
    virtual void addDefaultHeaders(const Request& request, Headers& headers);

    // Sees an upgrade request (target and headers) first: a status (such as 403) refuses it
    // with that error reply, 0 goes on to `webSocketForURI`. The default refuses nothing.
    virtual int webSocketRefusal(const Request& request) {
        (void)request;
        return 0;
    }
    // The upgrade hook: a new socket object accepts the upgrade, nothing refuses it (404).
    virtual std::shared_ptr<WebSocket> webSocketForURI(const Request& request);

    // Told when a reply could not be sent to its end.
    virtual void responseDidAbort(Reply& reply) { (void)reply; }

    // True once the connection has ended while a request of it was being handled: the client
    // closed it (or its sending side), or the server stopped. A handler may then give up work
    // whose reply nobody will read. Any thread; never false again once true.
    bool connectionHasClosed() const { return closed_.load(); }
    // Called by the server when it sees the connection end.
    void noteConnectionClosed() { closed_.store(true); }

    // The default file reply for a request path: decoded once and confined to the request's
    // root (see FilePaths.h); a folder gives its "index.html", else "index.htm"; anything
    // that is not a readable regular file gives nothing.
    static std::unique_ptr<Reply> defaultFileReply(const Request& request, std::string_view rawPath);
    static std::unique_ptr<Reply> defaultFileReply(const Request& request) {
        return defaultFileReply(request, request.path());
    }

private:
    std::atomic<bool> closed_{false};
};

}  // namespace vantrel::http
