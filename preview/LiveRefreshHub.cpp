/*
 * Carries out the live-refresh hub: it fills the reply bodies from the stored refresh id, poll URL
 * and client script, opens and refuses sockets on "/vantrel_ws", keeps the open sockets in a list
 * under their own lock, and turns socket messages into page relays or device updates. A device
 * message goes from a socket's worker through didReceiveMessage, which applies the per-socket
 * bounds, into queueDevice, which merges it into a per-session batch under queuedMutex_. Only one
 * applyQueuedDevices task waits on the main queue at a time, and it hands the whole batch to the
 * devices table. Sockets and posted tasks hold the hub through shared_from_this, so it must be
 * created through make.
 */
#include "preview/LiveRefreshHub.h"

#include <utility>

#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "preview/DraventopZIROZizuvuvoze.h"
#include "preview/HTTPDynamicResponse.h"
#include "preview/LiveRefreshReplies.h"

namespace vantrel {
namespace {

// The only request target that upgrades to a live-refresh socket; it is compared exactly, so a
// trailing slash or a query string does not match.
constexpr const char* kSocketPath = "/vantrel_ws";

}  // namespace

std::shared_ptr<LiveRefreshHub> LiveRefreshHub::make(LiveRefreshHost& host) {
    // A plain new rather than make_shared, because the constructor is private; the result must be
    // a shared_ptr for shared_from_this in webSocketForURI and queueDevice to work.
    return std::shared_ptr<LiveRefreshHub>(new LiveRefreshHub(host));
}

std::string LiveRefreshHub::liveRefreshContent(const std::string& sessionId) const {
    std::string guid = this->guid();
    // Before the first refresh the guid is empty, so the script reply body is empty too.
    if (guid.empty()) return "";
    // The port placed in the script is the host's listening port text, and the session id is the
    // asking page's.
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
    // Only the script reply gets this cookie step; the long-poll reply goes out without it.
    DraventopZIROZizuvuvoze::addCookie(*reply, request);
    return reply;
}

std::unique_ptr<http::Reply> LiveRefreshHub::longPollReply(const RouterRequest&) { return longPollReplyFor(); }

OwnPages LiveRefreshHub::ownPages() const {
    auto config = host_.config();
    // The lambda captures this, so the machine's addresses are read from the host only when a
    // check needs them, and the returned OwnPages must not outlive the hub.
    return {config->serverHostname, config->serverPort, host_.socket(), [this] { return host_.machineAddresses(); }};
}

std::shared_ptr<http::WebSocket> LiveRefreshHub::webSocketForURI(const http::Request& request) {
    // Any other target yields no socket.
    if (request.target != kSocketPath) return nullptr;
    return std::make_shared<VantrelWebSocket>(shared_from_this());
}

int LiveRefreshHub::webSocketRefusal(const http::Request& request) {
    // Upgrades to other targets are not refused here; webSocketForURI turns them away.
    if (request.target != kSocketPath) return 0;
    // A request without an Origin header passes, because acceptableOrigin accepts an absent value.
    if (acceptableOrigin(ownPages(), request.header("Origin"))) return 0;
    logLine("live refresh: refused a socket from a page of another site");
    return 403;
}

void LiveRefreshHub::forEachSocket(const std::function<void(http::WebSocket&)>& fn) const {
    std::lock_guard lock(socketsMutex_);
    // fn runs with socketsMutex_ held, so it must not lead to opened or closed running on the same
    // thread, which would take the lock a second time.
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
    // Called after the lock is released, so the host may call numberOfSockets or forEachSocket
    // from socketsChanged.
    host_.socketsChanged();
}

void LiveRefreshHub::closed(const http::WebSocket* socket) {
    {
        std::lock_guard lock(socketsMutex_);
        // Matched by address, since the closing socket passes a raw pointer to itself; erasing
        // drops the list's shared reference to it.
        std::erase_if(sockets_, [&](const auto& s) { return s.get() == socket; });
    }
    host_.socketsChanged();
}

void LiveRefreshHub::didReceiveMessage(VantrelWebSocket& from, const std::string& text) {
    // A message with no "userAgent" anywhere in it, letter case ignored, is taken as a page URL;
    // any other message as a device description.
    if (!containsIgnoringCase(text, "userAgent")) {
        if (!acceptablePageUrl(ownPages(), text)) {
            logLine("live refresh: ignored a page message that is not a page of this preview");
            return;
        }
        setPollUrl(text);
        host_.relay(text);
        return;
    }
    // The size bound comes before parsing, so an oversized message costs no JSON work;
    // std::exchange returns the old flag, so the warning is logged once per socket.
    if (text.size() > kDeviceMessageBytes) {
        if (!std::exchange(from.warnedSize_, true))
            logLine("live refresh: ignored device messages longer than " + std::to_string(kDeviceMessageBytes) +
                    " bytes from one page");
        return;
    }
    auto parsed = json::parse(text);
    if (!parsed || !parsed.value->is_object()) return;
    // A message from which no device can be made is dropped; the host's now() gives the time the
    // device was seen.
    auto device = LiveDevices::deviceFromMessage(*parsed.value, host_.now());
    if (!device) return;
    // An empty user agent is a removal, so the id stops counting against this socket. A new id is
    // admitted only while fewer than kDevicesPerSocket ids are recorded: with four ids recorded, a
    // fifth is dropped, yet the four can still be updated.
    if (device->ua().empty()) {
        from.described_.erase(device->sessionId());
    } else if (!from.described_.count(device->sessionId())) {
        if (from.described_.size() >= kDevicesPerSocket) {
            if (!std::exchange(from.warnedCount_, true))
                logLine("live refresh: a page described more than " + std::to_string(kDevicesPerSocket) +
                        " devices on one socket; the others are ignored");
            return;
        }
        from.described_.insert(device->sessionId());
    }
    queueDevice(std::move(*device));
}

void LiveRefreshHub::queueDevice(Device device) {
    // Read before the lock: the table is only read here, and a stale answer merely lets one
    // more id wait (the main queue applies the bound on the table itself).
    const auto table = devices_.table();
    bool post = false;
    {
        std::lock_guard lock(queuedMutex_);
        // queued_ and queuedOrder_ hold each session id at most once; later messages for a waiting
        // id merge into its entry.
        auto found = queued_.find(device.sessionId());
        if (found == queued_.end()) {
            const bool known = table->count(device.sessionId()) > 0;
            // Removing what is not there changes nothing; new ids wait only while the table could
            // still take them. A page repeats its description, so nothing dropped here is lost for good.
            if (device.ua().empty() && !known) return;
            // A new id waits only while fewer than kDevicesInAll ids are waiting; ids already in
            // the table always get through, since they can only update or remove.
            if (!known && queued_.size() >= LiveDevices::kDevicesInAll) return;
            queuedOrder_.push_back(device.sessionId());
            found = queued_.emplace(device.sessionId(), QueuedDevice{}).first;
        }
        auto& waiting = found->second;
        // A removal clears any waiting description, so a later description lands after it.
        // Example: describe, remove, describe for one id leaves the removal followed by the last
        // description.
        if (device.ua().empty()) {
            waiting.removal = std::move(device);
            waiting.description.reset();
        } else if (waiting.description) {
            waiting.description->setAdded(device.added());
            waiting.description->setWindow(device.window());
        } else {
            waiting.description = std::move(device);
        }
        // Only a message that finds applyPosted_ false posts a task; later ones wait for that task
        // until applyQueuedDevices clears the flag.
        post = !std::exchange(applyPosted_, true);
    }
    // Posted outside the lock; the captured shared_ptr keeps the hub alive until the task runs.
    if (post) host_.postToMain([self = shared_from_this()] { self->applyQueuedDevices(); });
}

void LiveRefreshHub::applyQueuedDevices() {
    std::vector<Device> batch;
    {
        std::lock_guard lock(queuedMutex_);
        // Cleared under the same lock that empties the batch, so a message queued after this point
        // posts a fresh task rather than being left waiting.
        applyPosted_ = false;
        batch.reserve(queuedOrder_.size());
        // Ids go out in first-arrival order, each with its removal before its description.
        for (const auto& id : queuedOrder_) {
            auto& waiting = queued_.at(id);
            if (waiting.removal) batch.push_back(std::move(*waiting.removal));
            if (waiting.description) batch.push_back(std::move(*waiting.description));
        }
        queuedOrder_.clear();
        queued_.clear();
    }
    // The table is updated after queuedMutex_ is released, so socket workers can keep queueing
    // meanwhile.
    if (!batch.empty()) devices_.receive(batch);
}

// The socket joins the list on open rather than on construction, since shared_from_this needs the
// shared_ptr that webSocketForURI returned.
void VantrelWebSocket::didOpen() { owner_->opened(shared_from_this()); }

}  // namespace vantrel
