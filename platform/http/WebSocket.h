#pragma once
// One open WebSocket, seen from the application. A connection handler's upgrade hook returns
// a new object of a subclass; the server completes the handshake, adds it to its list, and
// calls the callbacks on a worker thread, one at a time for each socket and in order:
// didOpen, each received message, didClose. A socket leaves the server's list as soon as it
// closes (by either side, by a protocol fault, by the message limit or by the server's stop).
//
// sendText may be called from any thread; messages go out whole and in the order of the
// calls. Before the socket opens and after it closes, sends are dropped. Messages wait in a
// bounded queue (`Limits::webSocketQueueBytes`): a peer that stops reading is closed once its
// queue is full, and its close is delivered as any other.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/Request.h"

namespace vantrel::http {

class WebSocketSession;

class WebSocket {
public:
    virtual ~WebSocket();

    virtual void didOpen() {}
    virtual void didReceiveMessage(const std::string& text) { (void)text; }
    // Binary frames; ignored unless a subclass wants them.
    virtual void didReceiveBinary(const std::string& data) { (void)data; }
    virtual void didClose() {}

    void sendText(std::string text);
    // Starts a normal close (1000); didClose follows.
    void close();
    bool isOpen() const;
    // What the messages sent but not yet taken by the system count for (bytes plus a small
    // overhead each); 0 before the socket opens and after it closes.
    size_t queuedBytes() const;
    // The upgrade request (target, headers, peer, root).
    const Request& request() const { return request_; }

private:
    friend class WebSocketSession;
    mutable std::mutex mutex_;
    std::weak_ptr<WebSocketSession> session_;
    Request request_;
};

}  // namespace vantrel::http
