#pragma once
// The listening socket of one run of the server and its accept loop, on the acceptor's own
// strand. Each accepted connection gets a handler from the run's factory and an HTTP session.
// When accepting fails for want of descriptors or memory, accepting pauses (50 ms, doubling up
// to 500 ms, until it works again) with one log line for the whole episode; the connections
// waiting meanwhile stay in the listen queue.
#include <chrono>
#include <memory>

#include "platform/http/ServerInternals.h"

namespace vantrel::http {

class Listener {
public:
    explicit Listener(Server::Impl& server) : server_(server) {}
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens; on failure nothing stays open and the system's text is returned.
    StartResult open(int port, Interfaces interfaces);
    // The port bound by `open`.
    int port() const;
    // Starts accepting with these settings.
    void start(std::shared_ptr<const RunSettings> settings);
    // Closes the listening socket and cancels a pause, on the acceptor's strand. The listener
    // is destroyed only once the I/O threads have been joined.
    void close();

private:
    void accept();
    void pause(const error_code& ec);

    Server::Impl& server_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    // The pause after an accept that found no descriptor, and its length (zero while
    // accepting works). Acceptor's strand only.
    std::unique_ptr<net::steady_timer> pause_;
    std::chrono::milliseconds pauseLength_{0};
    std::shared_ptr<const RunSettings> settings_;
};

}  // namespace vantrel::http
