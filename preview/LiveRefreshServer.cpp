/*
 * Implements a live-refresh server that takes its values and effects from a Services bundle of
 * callbacks: refresh id, poll URL, script, config, port, device table, message sending and main
 * queue. It builds the script and long-poll replies, checks Origin headers and page URLs against
 * this server's hosts and ports, keeps open sockets in a list under a lock, and turns socket
 * messages into page relays or device changes. A device message is parsed on the socket's worker,
 * posted to the main queue, tried on a copy of the table with applyDevice, and only then written
 * through updateDevices. It must be created through make, since sockets and posted tasks hold it
 * through shared_from_this.
 */
#include "preview/LiveRefreshServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/Log.h"
#include "preview/DraventopZIROZizuvuvoze.h"
#include "preview/HTTPDynamicResponse.h"

namespace vantrel {
namespace {

// Page URLs longer than 2048 bytes fail before any parsing.
constexpr size_t kPageUrlLimit = 2048;
// The only upgrade target; compared exactly, so a trailing slash or query does not match.
constexpr const char* kSocketPath = "/vantrel_ws";

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a value containing its own placeholder is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Single quotes and backslashes escaped for the long-poll text.
std::string pollEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Only backslash and single quote get a backslash in front; other bytes are copied.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> interfaceAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // A failed getifaddrs gives an empty list, leaving only the fixed names and configuration to
    // match hosts.
    if (::getifaddrs(&list) != 0) return out;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            // IPv6 addresses are bracketed so they compare with a URL's host text such as
            // "[fe80::1]".
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) out.push_back("[" + std::string(text) + "]");
        }
    }
    ::freeifaddrs(list);
    return out;
}

// The text at `key` when it is a string; other kinds count as absent.
std::optional<std::string> textAt(const ordered_json& object, const char* key) {
    return json::stringAt(object, key);
}

}  // namespace

std::shared_ptr<LiveRefreshServer> LiveRefreshServer::make(Services services) {
    // A plain new because the constructor is private; the shared_ptr is what shared_from_this
    // later relies on.
    return std::shared_ptr<LiveRefreshServer>(new LiveRefreshServer(std::move(services)));
}

LiveRefreshServer::LiveRefreshServer(Services services) : services_(std::move(services)) {
    // Empty callbacks get defaults here, so machineAddresses and now can be called later without a
    // check; socketsChanged instead is checked at each use.
    if (!services_.machineAddresses) services_.machineAddresses = interfaceAddresses;
    if (!services_.now) services_.now = [] { return Clock::now(); };
}

std::string LiveRefreshServer::javaScriptEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            // Backslash and both quotes are escaped for a quoted JavaScript string.
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '<': out += "\\u003C"; break;
            case '>': out += "\\u003E"; break;
            case '&': out += "\\u0026"; break;
            default:
                // U+2028 and U+2029 end a line inside a JavaScript string.
                if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                    (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else if (c < 0x20) {
                    static const char* hex = "0123456789ABCDEF";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string LiveRefreshServer::liveRefreshContent(const std::string& sessionId) const {
    std::string guid = services_.guid();
    // Before the first refresh the guid is empty, and so is the script.
    if (guid.empty()) return "";
    // One config snapshot serves every value, so the script never mixes two configurations.
    auto config = services_.config->snapshot();
    std::string host = config->serverHostname.value_or("");
    std::string port = services_.socket();
    std::string protocolAndHost = port == "80" ? "http://" + host : "http://" + host + ":" + port;
    std::string script = services_.liveSocket();
    replaceAll(script, "[GUID]", javaScriptEscaped(guid));
    replaceAll(script, "[HOSTNAME]", javaScriptEscaped(host));
    replaceAll(script, "[PORT]", javaScriptEscaped(port));
    replaceAll(script, "[PROTOCOLANDHOST]", javaScriptEscaped(protocolAndHost));
    replaceAll(script, "[LEADER]", config->followLeader ? "true" : "false");
    // A missing remote debug port is written as 0.
    replaceAll(script, "[REMOTEDEBUGPORT]", std::to_string(config->remoteDebugPort.value_or(0)));
    replaceAll(script, "[VANDEBUGSESSION]", javaScriptEscaped(sessionId));
    return script;
}

std::string LiveRefreshServer::longPollContent() const {
    std::string guid = services_.guid();
    std::string url = services_.pollUrl();
    // A refresh records "" for a whole-page reload; before any refresh and any recorded page
    // the poll URL was never set.
    std::string guidText = guid.empty() ? "(null)" : pollEscaped(guid);
    // Example: guid "a1" and url "" give pollUrl ''; with both empty each value reads (null).
    std::string urlText = url.empty() && guid.empty() ? "(null)" : pollEscaped(url);
    return "{ 'pollGuid': '" + guidText + "','pollUrl': '" + urlText + "'}";
}

std::unique_ptr<HTTPDynamicResponse> LiveRefreshServer::liveRefreshReplyFor(const std::string& sessionId) const {
    auto reply = std::make_unique<HTTPDynamicResponse>(liveRefreshContent(sessionId));
    // max-age=0 keeps a browser from reusing an earlier script.
    reply->addHeader("Cache-Control", "max-age=0");
    reply->addHeader("Content-Type", "application/json");
    return reply;
}

std::unique_ptr<HTTPDynamicResponse> LiveRefreshServer::longPollReplyFor() const {
    auto reply = std::make_unique<HTTPDynamicResponse>(longPollContent());
    reply->addHeader("Cache-Control", "max-age=0");
    reply->addHeader("Content-Type", "application/json");
    return reply;
}

std::unique_ptr<http::Reply> LiveRefreshServer::liveRefreshReply(const RouterRequest& request) {
    auto reply = liveRefreshReplyFor(request.sessionId);
    // Only the script reply gets this cookie step.
    DraventopZIROZizuvuvoze::addCookie(*reply, request);
    return reply;
}

std::unique_ptr<http::Reply> LiveRefreshServer::longPollReply(const RouterRequest&) {
    return longPollReplyFor();
}

std::shared_ptr<http::WebSocket> LiveRefreshServer::webSocketForURI(const http::Request& request) {
    // Any other target yields no socket.
    if (request.target != kSocketPath) return nullptr;
    return std::make_shared<VantrelWebSocket>(shared_from_this());
}

int LiveRefreshServer::webSocketRefusal(const http::Request& request) {
    // Other targets are left to webSocketForURI, which gives them no socket.
    if (request.target != kSocketPath) return 0;
    // A request without an Origin header passes.
    if (acceptableOrigin(request.header("Origin"))) return 0;
    logLine("live refresh: refused a socket from a page of another site");
    return 403;
}

bool LiveRefreshServer::acceptableHostAndPort(const std::string& scheme, const std::string& authority) const {
    // An '@' in the authority fails it outright, so text before an '@' cannot pass as the host.
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    std::string host = authority;
    std::string port = scheme == "https" ? "443" : "80";
    auto colon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    // A colon counts as the port separator only after the last ']': "[fe80::1]:8080" splits into
    // "[fe80::1]" and "8080", while "[::1]" stays whole with the scheme's default port.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return false;
        // Leading zeros go but one digit stays: "08080" becomes "8080", "000" becomes "0".
        port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
    }
    host = asciiLowercased(host);
    // The configuration is read afresh for each check.
    auto config = services_.config->snapshot();
    std::vector<std::string> hosts = {"localhost", "127.0.0.1", "[::1]"};
    if (config->serverHostname && !config->serverHostname->empty())
        hosts.push_back(asciiLowercased(*config->serverHostname));
    bool hostOk = std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    // Interface addresses are listed only when the fixed names and configured hostname all miss.
    if (!hostOk) {
        for (const auto& a : services_.machineAddresses())
            if (asciiLowercased(a) == host) hostOk = true;
    }
    if (!hostOk) return false;
    std::string previewPort = services_.socket();
    // An empty preview port never matches; serverPort is compared as decimal text.
    return (!previewPort.empty() && port == previewPort) ||
           (config->serverPort && port == std::to_string(*config->serverPort));
}

bool LiveRefreshServer::acceptableOrigin(const std::optional<std::string>& origin) const {
    // An absent header passes; "null" fails for lack of "://".
    if (!origin) return true;
    const std::string& text = *origin;
    auto sep = text.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = asciiLowercased(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    std::string authority = text.substr(sep + 3);
    // One trailing slash is allowed; any further path, query or fragment fails.
    if (!authority.empty() && authority.back() == '/') authority.pop_back();
    if (authority.find_first_of("/?#") != std::string::npos) return false;
    return acceptableHostAndPort(scheme, authority);
}

bool LiveRefreshServer::acceptablePageUrl(const std::string& text) const {
    if (text.size() > kPageUrlLimit) return false;
    // A space, control byte or DEL fails the URL; bytes above 0x7F pass.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    auto sep = text.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = asciiLowercased(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    auto rest = text.substr(sep + 3);
    // Only the authority is checked, not the path, query or fragment.
    auto end = rest.find_first_of("/?#");
    return acceptableHostAndPort(scheme, rest.substr(0, end));
}

// The page's URL is handed to the sendMessage callback unchanged.
void LiveRefreshServer::changePage(const std::string& text) { services_.sendMessage(text); }

void LiveRefreshServer::forEachSocket(const std::function<void(http::WebSocket&)>& fn) const {
    // fn runs with the lock held, so it must not cause a socket to open or close on this thread.
    std::lock_guard lock(socketsMutex_);
    for (const auto& socket : sockets_) fn(*socket);
}

size_t LiveRefreshServer::numberOfSockets() const {
    std::lock_guard lock(socketsMutex_);
    return sockets_.size();
}

void LiveRefreshServer::opened(const std::shared_ptr<http::WebSocket>& socket) {
    {
        std::lock_guard lock(socketsMutex_);
        sockets_.push_back(socket);
    }
    // socketsChanged runs after the lock is released, and only when it was given.
    if (services_.socketsChanged) services_.socketsChanged();
}

void LiveRefreshServer::closed(const http::WebSocket* socket) {
    {
        std::lock_guard lock(socketsMutex_);
        // Matched by address, since the closing socket passes a raw pointer to itself.
        std::erase_if(sockets_, [&](const auto& s) { return s.get() == socket; });
    }
    if (services_.socketsChanged) services_.socketsChanged();
}

void LiveRefreshServer::didReceiveMessage(const std::string& text) {
    // A message with no "userAgent" anywhere, letter case ignored, is a page URL; any other is a
    // device message.
    if (!containsIgnoringCase(text, "userAgent")) {
        if (!acceptablePageUrl(text)) {
            logLine("live refresh: ignored a page message that is not a page of this preview");
            return;
        }
        // The URL is recorded for long polls before it is relayed.
        services_.setPollUrl(text);
        changePage(text);
        return;
    }
    auto parsed = json::parse(text);
    if (!parsed || !parsed.value->is_object()) return;
    auto device = deviceFromMessage(*parsed.value, services_.now());
    if (!device) return;
    // Each device message posts its own task; the captured shared_ptr keeps the server alive until
    // the main queue runs it.
    services_.postToMain([self = shared_from_this(), device = std::move(*device)]() mutable {
        self->receiveDevice(std::move(device));
    });
}

// Gives nothing when "id" is missing, not a string, or empty. Absent text fields default to
// "Unknown", except userAgent, which defaults to "" and so marks a removal.
std::optional<Device> LiveRefreshServer::deviceFromMessage(const ordered_json& message, Clock::time_point now) {
    auto id = textAt(message, "id");
    if (!id || id->empty()) return std::nullopt;
    Device d;
    d.setSessionId(*id);
    d.setUa(textAt(message, "userAgent").value_or(""));
    d.setCustomName(textAt(message, "customName").value_or("Unknown"));
    d.setScreen(textAt(message, "screen").value_or("Unknown"));
    d.setWindow(textAt(message, "window").value_or("Unknown"));
    auto given = textAt(message, "deviceType");
    // A sent "Unknown" becomes "console" while an absent type stays "Unknown"; the image follows
    // the mapped type, so the first gets device-console and the second device-unknown.
    std::string type = !given ? "Unknown" : *given == "Unknown" ? "console" : *given;
    d.setDeviceType(type);
    d.setOs(textAt(message, "os").value_or("Unknown"));
    d.setDeviceName(textAt(message, "deviceName").value_or("Unknown"));
    d.setUrl(textAt(message, "url").value_or("Unknown"));
    d.setAdded(now);
    d.setImage(imageForDeviceType(type));
    return d;
}

// Returns whether the change is worth announcing: removing a present id, adding a new one, or
// moving a known device's window. A removal of an absent id changes nothing.
bool LiveRefreshServer::applyDevice(DeviceTable& table, const Device& device) {
    auto found = table.find(device.sessionId());
    if (device.ua().empty()) {
        if (found == table.end()) return false;
        table.erase(found);
        return true;
    }
    if (found == table.end()) {
        table.emplace(device.sessionId(), device);
        return true;
    }
    // The time is refreshed even when nothing else changes, which then returns false.
    found->second.setAdded(device.added());
    if (found->second.window() == device.window()) return false;
    found->second.setWindow(device.window());
    return true;
}

void LiveRefreshServer::receiveDevice(Device device) {
    // Main queue: decide on the current table, then swap in the changed one.
    DeviceTable probe = *services_.devices();
    // The copy answers two questions before the real write: whether to announce, and whether the
    // table changes at all.
    bool announce = applyDevice(probe, device);
    auto found = probe.find(device.sessionId());
    bool touched = announce || found != probe.end();
    // Only a removal of an unknown id stops here; a repeat with the same window still writes,
    // since its time moved.
    if (!touched) return;
    // The same change is applied again to the table updateDevices hands over, with announce passed
    // along.
    services_.updateDevices([&](DeviceTable& table) { applyDevice(table, device); }, announce);
}

// Names are matched exactly and case-sensitively; any other type gives device-unknown.
std::string LiveRefreshServer::imageForDeviceType(const std::string& deviceType) {
    if (deviceType == "Desktop") return "device-desktop";
    if (deviceType == "Phone") return "device-phone";
    if (deviceType == "Tablet") return "device-tablet";
    if (deviceType == "console") return "device-console";
    return "device-unknown";
}

// The socket joins the list on open, once the shared_ptr for shared_from_this exists.
void VantrelWebSocket::didOpen() { owner_->opened(shared_from_this()); }

void VantrelWebSocket::refreshMessage(http::WebSocket& socket, const std::string& text) {
    // Empty text is sent as "live"; any other text goes out unchanged.
    socket.sendText(text.empty() ? "live" : text);
}

}  // namespace vantrel
