#include "preview/LiveRefreshHub.h"

#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "preview/DraventopZIROZizuvuvoze.h"
#include "preview/HTTPDynamicResponse.h"
#include "preview/LiveRefreshReplies.h"

namespace vantrel {
namespace {

constexpr const char* kSocketPath = "/vantrel_ws";

}  // namespace

std::shared_ptr<LiveRefreshHub> LiveRefreshHub::make(LiveRefreshHost& host) {
    return std::shared_ptr<LiveRefreshHub>(new LiveRefreshHub(host));
}

std::string LiveRefreshHub::liveRefreshContent(const std::string& sessionId) const {
    std::string guid = this->guid();
    if (guid.empty()) return "";
    return vantrel::liveRefreshContent({liveSocket(), std::move(guid), host_.socket(), sessionId}, *host_.config());
}

std::string LiveRefreshHub::longPollContent() const { return vantrel::longPollContent(guid(), pollUrl()); }

std::unique_ptr<HTTPDynamicResponse> LiveRefreshHub::liveRefreshReplyFor(const std::string& sessionId) const {
    return liveRefreshReplyWith(liveRefreshContent(sessionId));
}

std::unique_ptr<HTTPDynamicResponse> LiveRefreshHub::longPollReplyFor() const {
    return longPollReplyWith(longPollContent());
}

std::unique_ptr<http::Reply> LiveRefreshHub::liveRefreshReply(const RouterRequest& request) {
    auto reply = liveRefreshReplyFor(request.sessionId);
    DraventopZIROZizuvuvoze::addCookie(*reply, request);
    return reply;
}

std::unique_ptr<http::Reply> LiveRefreshHub::longPollReply(const RouterRequest&) { return longPollReplyFor(); }

OwnPages LiveRefreshHub::ownPages() const {
    auto config = host_.config();
    return {config->serverHostname, config->serverPort, host_.socket(), [this] { return host_.machineAddresses(); }};
}

std::shared_ptr<http::WebSocket> LiveRefreshHub::webSocketForURI(const http::Request& request) {
    if (request.target != kSocketPath) return nullptr;
    return std::make_shared<VantrelWebSocket>(shared_from_this());
}

int LiveRefreshHub::webSocketRefusal(const http::Request& request) {
    if (request.target != kSocketPath) return 0;
    if (acceptableOrigin(ownPages(), request.header("Origin"))) return 0;
    logLine("live refresh: refused a socket from a page of another site");
    return 403;
}

void LiveRefreshHub::forEachSocket(const std::function<void(http::WebSocket&)>& fn) const {
    std::lock_guard lock(socketsMutex_);
    for (const auto& socket : sockets_) fn(*socket);
}

size_t LiveRefreshHub::numberOfSockets() const {
    std::lock_guard lock(socketsMutex_);
    return sockets_.size();
}

void LiveRefreshHub::opened(const std::shared_ptr<http::WebSocket>& socket) {
    {
        std::lock_guard lock(socketsMutex_);
        sockets_.push_back(socket);
    }
    host_.socketsChanged();
}

void LiveRefreshHub::closed(const http::WebSocket* socket) {
    {
        std::lock_guard lock(socketsMutex_);
        std::erase_if(sockets_, [&](const auto& s) { return s.get() == socket; });
    }
    host_.socketsChanged();
}

void LiveRefreshHub::didReceiveMessage(const std::string& text) {
    if (!containsIgnoringCase(text, "userAgent")) {
        if (!acceptablePageUrl(ownPages(), text)) {
            logLine("live refresh: ignored a page message that is not a page of this preview");
            return;
        }
        setPollUrl(text);
        host_.relay(text);
        return;
    }
    auto parsed = json::parse(text);
    if (!parsed || !parsed.value->is_object()) return;
    auto device = LiveDevices::deviceFromMessage(*parsed.value, host_.now());
    if (!device) return;
    host_.postToMain([self = shared_from_this(), device = std::move(*device)] { self->devices_.receive(device); });
}

void VantrelWebSocket::didOpen() { owner_->opened(shared_from_this()); }

}  // namespace vantrel
