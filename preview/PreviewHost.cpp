#include "preview/PreviewHost.h"

#include "platform/Unbuilt.h"

namespace vantrel {

namespace {
constexpr const char* kLiveRefresh = "live refresh (the client script, the long poll and the page socket)";
}  // namespace

// Each of the three entry points passes the same feature text to Unbuilt::note and answers null,
// which the router turns into a 404 or a refused upgrade.
std::unique_ptr<http::Reply> UnbuiltLiveRefresh::liveRefreshReply(const RouterRequest&) {
    Unbuilt::note(kLiveRefresh);
    return nullptr;
}

std::unique_ptr<http::Reply> UnbuiltLiveRefresh::longPollReply(const RouterRequest&) {
    Unbuilt::note(kLiveRefresh);
    return nullptr;
}

std::shared_ptr<http::WebSocket> UnbuiltLiveRefresh::webSocketForURI(const http::Request&) {
    Unbuilt::note(kLiveRefresh);
    return nullptr;
}

std::string liveRefreshScript(const std::string& sessionId, const ConfigValues& config) {
    // An absent host name becomes "" and an absent port becomes 0, so only the live-refresh tag
    // results.
    return liveRefreshScript(sessionId, config.serverHostname.value_or(""), config.remoteDebugPort.value_or(0));
}

std::string liveRefreshScript(const std::string& sessionId, const std::string& serverHostname, long long port) {
    const std::string live = "<script async='async' src='/_vantrel_liverefresh'></script>";
    if (port <= 0) return live;
    return "<script src='http://" + serverHostname + ":" + std::to_string(port) + "/target/target-script-min.js#" + sessionId +
           "'></script>\n" + live;
}

}  // namespace vantrel
