#pragma once
// An HTTP/1.1 and WebSocket server: one listener, a few I/O threads, and handlers on a worker
// pool. Several servers may run in one process; a server may be started and stopped any
// number of times. Settings given while it runs take effect at the next start.
//
// Threads: start, stop and the setters are called by the owner (the main thread); they are
// never called from the server's I/O threads. Connection handlers and WebSocket callbacks run
// on the worker pool, but for the cheap replies a handler gives at once on an I/O thread
// (`Connection::httpResponseAtOnce`).
//
// Sending a reply, in this order: the status line, "Content-Length" (and "Content-Range" for a
// byte range), the connection's default headers (not for a byte range), "Date",
// "Accept-Ranges: bytes", then the reply's own headers copied over these (framing headers
// aside). A HEAD request gets the same headers and no body. Fields holding control
// characters are dropped and logged.
//
// While a handler works, the server watches for the client closing the connection and tells
// the handler's connection (`Connection::connectionHasClosed`). When accepting fails for want
// of descriptors, accepting pauses (50 ms, doubling up to 500 ms, until it works again) with
// one log line for the whole episode.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/Connection.h"
#include "platform/http/ServiceAdvertiser.h"
#include "platform/http/WebSocket.h"

namespace vantrel::http {

struct Limits {
    size_t headerBytes = 64 * 1024;           // larger: 431, connection closed
    uint64_t bodyBytes = 8 * 1024 * 1024;     // larger: 413, connection closed
    size_t webSocketMessageBytes = 64 * 1024; // larger: the socket is closed with 1009
    size_t webSocketQueueBytes = 8 * 1024 * 1024;  // a fuller write queue: the socket is dropped
    std::chrono::seconds webSocketIdle{60};   // a silent socket is pinged after half of this
    std::chrono::seconds idle{60};            // waiting for (the rest of) a request
    std::chrono::seconds write{30};           // one write of a reply or a WebSocket message
};

struct StartResult {
    bool ok = false;
    std::string error;  // the system's text when the start failed
    explicit operator bool() const { return ok; }
};

enum class Interfaces {
    All,       // "[::]" accepting IPv4 too; "0.0.0.0" where IPv6 is missing
    Loopback,  // 127.0.0.1 only
};

class Server {
public:
    using ConnectionFactory = std::function<std::unique_ptr<Connection>()>;

    Server();
    // Stops, then waits for handlers still running and joins every thread.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setConnectionFactory(ConnectionFactory factory);
    void setDocumentRoot(const std::filesystem::path& root);
    std::filesystem::path documentRoot() const;
    // 0 lets the system choose; outside 0-65535 makes `start` fail.
    void setPort(int port);
    int port() const;
    void setInterfaces(Interfaces interfaces);
    void setLimits(const Limits& limits);
    // DNS-SD service type and name, handed to the advertiser at each start.
    void setType(const std::string& type);
    void setName(const std::string& name);
    void setServiceAdvertiser(std::shared_ptr<ServiceAdvertiser> advertiser);

    // Listens and serves. Ok when already running. A failed start leaves no thread or socket.
    StartResult start();
    // Closes the listener, every connection and every WebSocket at once and joins the I/O
    // threads; it does not wait for a handler that is still running (its reply is dropped).
    void stop();
    bool isRunning() const;
    // The port listened on, 0 while stopped.
    int listeningPort() const;

    // Calls `fn` for every open WebSocket while holding the list's lock.
    void forEachWebSocket(const std::function<void(WebSocket&)>& fn) const;
    size_t numberOfWebSockets() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::http
