#pragma once
// What refresh sending reaches of live refresh: the open live-refresh sockets and the latest
// refresh id and message that long-polling pages read. The live-refresh hub implements it; the
// refresh sender holds it by reference.
//
// Threads: every operation may be called from any thread.
#include <functional>
#include <string>

#include "platform/http/WebSocket.h"

namespace vantrel {

class RefreshTargets {
public:
    virtual ~RefreshTargets() = default;
    // Calls `fn` for every open live-refresh socket, in list order, holding the list's lock.
    virtual void forEachSocket(const std::function<void(http::WebSocket&)>& fn) const = 0;
    // The latest refresh id ("" until the first refresh).
    virtual void setGuid(std::string guid) = 0;
    // The message of the latest refresh, or the URL of the page last served or reported.
    virtual void setPollUrl(std::string url) = 0;
};

// A refresh message for one socket: the text, or "live" when it is empty.
inline void sendRefreshMessage(http::WebSocket& socket, const std::string& text) {
    socket.sendText(text.empty() ? "live" : text);
}

}  // namespace vantrel
