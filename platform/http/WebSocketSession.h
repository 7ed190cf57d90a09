#pragma once
// The server's side of one WebSocket: the handshake on the socket that the HTTP session hands
// over, a read loop, callbacks delivered on the worker pool one at a time and in order, and
// one write queue owned by the socket's strand.
//
// The write queue is bounded: a message is counted (with a small fixed overhead) from the
// `send` that queues it until the system has taken it. A `send` that would take the count over
// the limit drops the socket instead (a peer that does not read, such as a browser stopped
// in a debugger): it is closed at once and its close delivered as any other. One message is
// always accepted into an empty queue, whatever its size.
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/ServerInternals.h"

namespace vantrel::http {

class WebSocketSession : public SessionBase {
public:
    // What each queued message counts for besides its bytes.
    static constexpr size_t kMessageOverhead = 64;

    WebSocketSession(Server::Impl& server, beast::tcp_stream&& stream, std::shared_ptr<WebSocket> user,
                     Request request, const Limits& limits);
    ~WebSocketSession() override;

    void start(bhttp::request<bhttp::string_body> upgrade);
    void closeFromServer() override;

    // Any thread.
    void send(std::string text);
    void requestClose();
    bool isOpen() const { return open_.load(); }
    // What waits to be written; nothing once the socket has closed.
    size_t queuedBytes() const { return open_.load() ? queued_.load() : 0; }

private:
    std::shared_ptr<WebSocketSession> self() {
        return std::static_pointer_cast<WebSocketSession>(shared_from_this());
    }

    enum class EventKind { Open, Text, Binary, Close };
    struct Event {
        EventKind kind;
        std::string data;
    };

    void onAccept(error_code ec);
    void read();
    void onRead(error_code ec);
    void end();
    void dropSlowReader();
    void deliver(Event event);
    void drain();
    void enqueue(std::string text);
    void flush();
    void armWriteTimer();
    void forget(size_t bytes) { queued_.fetch_sub(bytes + kMessageOverhead); }

    Server::Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<WebSocket> user_;
    Limits limits_;
    net::steady_timer writeTimer_;
    beast::flat_buffer buffer_;

    // Strand only.
    bool closed_ = false;
    bool ended_ = false;
    bool listed_ = false;
    bool writing_ = false;
    bool closeRequested_ = false;
    std::deque<std::string> outbox_;
    std::string current_;  // the message being written (counted until its write ends)

    std::atomic<bool> open_{false};
    std::atomic<size_t> queued_{0};     // counted bytes of messages not yet written
    std::atomic<bool> overflowed_{false};
    std::mutex inMutex_;
    std::deque<Event> inbox_;
    bool draining_ = false;
};

}  // namespace vantrel::http
