#pragma once
// The server side of live refresh: the client-script reply with its values filled in, the
// long-poll reply, the socket "/vantrel_ws" (`VantrelWebSocket`), page URLs relayed between
// pages, and the devices table that the pages' device messages keep.
//
// Threads: the replies and the upgrade are made on request workers; each socket handles its
// messages one at a time on a worker; the devices table is read and changed only on the main
// queue, and a change is announced once, only when something changed. The open sockets are kept
// in a list under its own lock, whichever preview server object accepted them.
//
// What comes from a browser is checked: an upgrade must come from a page of this preview server
// (its "Origin" absent, or http(s) with one of our host names and the preview port or the
// configured "serverPort"), and only URLs of such pages are recorded and relayed.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/Json.h"
#include "platform/http/WebSocket.h"
#include "preview/PreviewHost.h"

namespace vantrel {

class Config;
class HTTPDynamicResponse;

class LiveRefreshServer final : public LiveRefresh, public std::enable_shared_from_this<LiveRefreshServer> {
public:
    using Clock = std::chrono::system_clock;

    // Everything is read through these at the moment it is needed; all must be set except
    // `machineAddresses` and `now` (default: the machine's interface addresses, the wall clock).
    struct Services {
        Config* config = nullptr;
        std::function<std::string()> guid;        // "" until the first refresh
        std::function<std::string()> pollUrl;     // "" until set
        std::function<void(std::string)> setPollUrl;
        std::function<std::string()> socket;      // the preview port as text
        std::function<std::string()> liveSocket;  // the client script template
        std::function<void(const std::string&)> sendMessage;  // relay to every open socket
        std::function<void(std::function<void()>)> postToMain;
        std::function<std::shared_ptr<const DeviceTable>()> devices;
        // Swaps in a changed table (main thread); `announce` posts the "devices" change.
        std::function<void(const std::function<void(DeviceTable&)>&, bool announce)> updateDevices;
        std::function<std::vector<std::string>()> machineAddresses;
        std::function<Clock::time_point()> now;
        // Told after a socket joined or left the list (optional).
        std::function<void()> socketsChanged;
    };

    static std::shared_ptr<LiveRefreshServer> make(Services services);

    // The client script for a browser; "" before the first refresh.
    std::string liveRefreshContent(const std::string& sessionId) const;
    // "{ 'pollGuid': '…','pollUrl': '…'}"; a value never set reads "(null)".
    std::string longPollContent() const;
    // The two replies with their headers, status 200. The script reply stays "application/json"
    // without "nosniff" (browsers would refuse to run it), and carries the session cookie when
    // the id was made for this request.
    std::unique_ptr<HTTPDynamicResponse> liveRefreshReplyFor(const std::string& sessionId) const;
    std::unique_ptr<HTTPDynamicResponse> longPollReplyFor() const;
    std::unique_ptr<http::Reply> liveRefreshReply(const RouterRequest& request) override;
    std::unique_ptr<http::Reply> longPollReply(const RouterRequest& request) override;

    // The upgrade: exactly "/vantrel_ws" gives a new socket, anything else nothing (404).
    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request& request) override;
    // 403 for an upgrade to "/vantrel_ws" from a foreign or "null" Origin, else 0.
    int webSocketRefusal(const http::Request& request) override;

    // Sends the text to every open socket (through the refresh sender's relay).
    void changePage(const std::string& text);
    // Calls `fn` for every open live-refresh socket, holding the list's lock.
    void forEachSocket(const std::function<void(http::WebSocket&)>& fn) const;
    size_t numberOfSockets() const;
    // A message from a page (a socket's worker).
    void didReceiveMessage(const std::string& text);

    // An http(s) URL of at most 2 KiB whose host and port pass the Origin test.
    bool acceptablePageUrl(const std::string& text) const;
    // An Origin header value (nothing: absent).
    bool acceptableOrigin(const std::optional<std::string>& origin) const;

    // The device described by a device message; nothing without a text "id". Non-text values
    // count as absent.
    static std::optional<Device> deviceFromMessage(const ordered_json& message, Clock::time_point now);
    // Applies one device message to the table; true when the table changed in a way that is
    // announced (the added time alone is not).
    static bool applyDevice(DeviceTable& table, const Device& device);
    // The icon resource of a device kind (a fixed map; unknown kinds share one icon).
    static std::string imageForDeviceType(const std::string& deviceType);
    // Escapes a value for a single-quoted JavaScript string inside an HTML page.
    static std::string javaScriptEscaped(const std::string& text);

private:
    explicit LiveRefreshServer(Services services);
    bool acceptableHostAndPort(const std::string& scheme, const std::string& authority) const;
    void receiveDevice(Device device);
    friend class VantrelWebSocket;
    void opened(const std::shared_ptr<http::WebSocket>& socket);
    void closed(const http::WebSocket* socket);

    Services services_;
    mutable std::mutex socketsMutex_;
    std::vector<std::shared_ptr<http::WebSocket>> sockets_;
};

// One open live-refresh socket. Binary frames are ignored.
class VantrelWebSocket final : public http::WebSocket, public std::enable_shared_from_this<VantrelWebSocket> {
public:
    explicit VantrelWebSocket(std::shared_ptr<LiveRefreshServer> owner) : owner_(std::move(owner)) {}

    void didOpen() override;
    void didReceiveMessage(const std::string& text) override { owner_->didReceiveMessage(text); }
    void didClose() override { owner_->closed(this); }
    // Sends the text, or "live" when it is empty.
    void refreshMessage(const std::string& text) { refreshMessage(*this, text); }
    static void refreshMessage(http::WebSocket& socket, const std::string& text);

private:
    std::shared_ptr<LiveRefreshServer> owner_;
};

}  // namespace vantrel
