#pragma once
// The live-refresh hub: the one place that holds live refresh's state for the run - the client
// script text (`liveSocket`), the latest refresh id and URL (`guid`, `pollUrl`), the list of
// open live-refresh sockets, whichever preview server object accepted them, and the devices
// table - and that answers the router's live-refresh rules (the script and long-poll replies and
// the socket "/vantrel_ws", `VantrelWebSocket`). Refresh sending reaches it through
// `RefreshTargets`.
//
// Threads: the values are read and replaced from any thread; the replies and the upgrade are
// made on request workers; each socket handles its messages one at a time on a worker; the
// devices table changes on the main queue. The socket list is guarded by its own lock.
//
// What comes from a browser is checked (preview/LiveRefreshOrigins.h): an upgrade must come from
// a page of this preview server, and only URLs of such pages are recorded and relayed.
//
// Device messages are bounded, since any client on the network can send them: a device message
// longer than `kDeviceMessageBytes` is ignored, one socket describes at most `kDevicesPerSocket`
// devices (a page describes itself), and the table holds at most `LiveDevices::kDevicesInAll`.
// Messages wait for the main queue in one batch that keeps, per device, what the messages so far
// amount to; one main-queue task applies the whole batch. A flood of messages therefore costs
// the main thread one table copy per batch, not one per message, and what waits stays bounded
// by the number of devices, not the number of messages.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Config.h"
#include "core/Shared.h"
#include "platform/http/WebSocket.h"
#include "preview/LiveRefreshDevices.h"
#include "preview/LiveRefreshOrigins.h"
#include "preview/PreviewHost.h"
#include "preview/RefreshTargets.h"

namespace vantrel {

class HTTPDynamicResponse;
class VantrelWebSocket;

// What the hub reads and tells outside itself (any thread unless said otherwise).
class LiveRefreshHost : public DevicesObserver {
public:
    using Clock = std::chrono::system_clock;
    virtual Config::Snapshot config() const = 0;
    // The preview server's listening port as decimal text.
    virtual std::string socket() const = 0;
    virtual void postToMain(std::function<void()> task) = 0;
    // Relays a page's URL to every open socket (the refresh sender, after its delay).
    virtual void relay(const std::string& text) = 0;
    // The machine's own addresses (see `OwnPages`) and the time a device is seen.
    virtual std::vector<std::string> machineAddresses() const { return interfaceAddresses(); }
    virtual Clock::time_point now() const { return Clock::now(); }
    // Told after a socket joined or left the list.
    virtual void socketsChanged() {}
};

class LiveRefreshHub final : public LiveRefresh,
                             public RefreshTargets,
                             public std::enable_shared_from_this<LiveRefreshHub> {
public:
    static constexpr size_t kDeviceMessageBytes = 16 * 1024;
    static constexpr size_t kDevicesPerSocket = 4;

    // `host` must outlive the hub and every socket it made.
    static std::shared_ptr<LiveRefreshHub> make(LiveRefreshHost& host);

    // ---- Values (any thread) -----------------------------------------------------------------
    std::string liveSocket() const { return *liveSocket_.get(); }
    void setLiveSocket(std::string script) { liveSocket_.set(std::move(script)); }
    std::string guid() const { return *guid_.get(); }
    void setGuid(std::string guid) override { guid_.set(std::move(guid)); }
    std::string pollUrl() const { return *pollUrl_.get(); }
    void setPollUrl(std::string url) override { pollUrl_.set(std::move(url)); }
    LiveDevices& devices() { return devices_; }
    const LiveDevices& devices() const { return devices_; }

    // ---- Replies (request workers) -----------------------------------------------------------
    std::string liveRefreshContent(const std::string& sessionId) const;
    std::string longPollContent() const;
    std::unique_ptr<HTTPDynamicResponse> liveRefreshReplyFor(const std::string& sessionId) const;
    std::unique_ptr<HTTPDynamicResponse> longPollReplyFor() const;
    std::unique_ptr<http::Reply> liveRefreshReply(const RouterRequest& request) override;
    std::unique_ptr<http::Reply> longPollReply(const RouterRequest& request) override;

    // ---- Sockets -----------------------------------------------------------------------------
    // The upgrade: exactly "/vantrel_ws" gives a new socket, anything else nothing (404).
    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request& request) override;
    // 403 for an upgrade to "/vantrel_ws" from a foreign or "null" Origin, else 0.
    int webSocketRefusal(const http::Request& request) override;
    void forEachSocket(const std::function<void(http::WebSocket&)>& fn) const override;
    size_t numberOfSockets() const;
    // A message from a page on `from`'s worker: a page URL is recorded and relayed, a device
    // message within the bounds goes to the devices table on the main queue.
    void didReceiveMessage(VantrelWebSocket& from, const std::string& text);

    // What makes a page ours, as of now.
    OwnPages ownPages() const;

private:
    explicit LiveRefreshHub(LiveRefreshHost& host) : host_(host), devices_(host) {}
    friend class VantrelWebSocket;
    void opened(const std::shared_ptr<http::WebSocket>& socket);
    void closed(const http::WebSocket* socket);
    // Any thread: adds a device message to the batch waiting for the main queue.
    void queueDevice(Device device);
    // Main queue: applies the waiting batch.
    void applyQueuedDevices();

    // What the messages of one device waiting for the main queue amount to: a removal, then the
    // device as described since (later descriptions only move its window and time, as in the table).
    struct QueuedDevice {
        std::optional<Device> removal;
        std::optional<Device> description;
    };

    LiveRefreshHost& host_;
    Shared<std::string> liveSocket_, guid_, pollUrl_;
    LiveDevices devices_;
    mutable std::mutex socketsMutex_;
    std::vector<std::shared_ptr<http::WebSocket>> sockets_;
    std::mutex queuedMutex_;
    std::vector<std::string> queuedOrder_;  // session ids in the order they first arrived
    std::unordered_map<std::string, QueuedDevice> queued_;
    bool applyPosted_ = false;
};

// One open live-refresh socket. Binary frames are ignored.
class VantrelWebSocket final : public http::WebSocket, public std::enable_shared_from_this<VantrelWebSocket> {
public:
    explicit VantrelWebSocket(std::shared_ptr<LiveRefreshHub> owner) : owner_(std::move(owner)) {}

    void didOpen() override;
    void didReceiveMessage(const std::string& text) override { owner_->didReceiveMessage(*this, text); }
    void didClose() override { owner_->closed(this); }
    // Sends the text, or "live" when it is empty.
    void refreshMessage(const std::string& text) { sendRefreshMessage(*this, text); }

private:
    friend class LiveRefreshHub;
    std::shared_ptr<LiveRefreshHub> owner_;
    // The socket's worker only (its messages are handled one at a time).
    std::unordered_set<std::string> described_;  // the session ids this socket described
    bool warnedSize_ = false, warnedCount_ = false;
};

}  // namespace vantrel
