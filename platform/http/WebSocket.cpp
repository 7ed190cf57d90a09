/*
 * Forwards the application's calls to its session, which the socket holds only weakly. Each call
 * locks the socket's mutex just long enough to take a strong reference, so once the session is
 * gone sends and closes do nothing, isOpen is false and queuedBytes is 0.
 */
#include "platform/http/WebSocket.h"

#include "platform/http/WebSocketSession.h"

namespace vantrel::http {

WebSocket::~WebSocket() = default;

namespace {
template <typename Socket>
std::shared_ptr<WebSocketSession> sessionOf(std::mutex& mutex, const Socket& weak) {
    std::lock_guard lock(mutex);
    return weak.lock();
}
}  // namespace

void WebSocket::sendText(std::string text) {
    if (auto session = sessionOf(mutex_, session_)) session->send(std::move(text));
}

void WebSocket::close() {
    if (auto session = sessionOf(mutex_, session_)) session->requestClose();
}

bool WebSocket::isOpen() const {
    auto session = sessionOf(mutex_, session_);
    return session && session->isOpen();
}

size_t WebSocket::queuedBytes() const {
    auto session = sessionOf(mutex_, session_);
    return session ? session->queuedBytes() : 0;
}

}  // namespace vantrel::http
