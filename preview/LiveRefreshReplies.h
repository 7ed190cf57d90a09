#pragma once
// The live-refresh replies: the client script with its values filled in and the long-poll
// answer. Pure functions over the values they are given; both replies are status 200 with
// "Cache-Control: max-age=0" and "Content-Type: application/json" (the script reply stays
// without "nosniff": browsers would refuse to run it).
#include <memory>
#include <string>

#include "core/Config.h"

namespace vantrel {

class HTTPDynamicResponse;

// The values the client script is filled with.
struct LiveScriptValues {
    std::string script;     // the script template with its "[GUID]"-style placeholders
    std::string guid;       // "" until the first refresh: the script is then ""
    std::string port;       // the preview port as text
    std::string sessionId;  // the debug-session id of the asking page
};

// The client script for a browser; "" before the first refresh.
std::string liveRefreshContent(const LiveScriptValues& values, const ConfigValues& config);
// "{ 'pollGuid': '…','pollUrl': '…'}"; a value never set reads "(null)".
std::string longPollContent(const std::string& guid, const std::string& pollUrl);
std::unique_ptr<HTTPDynamicResponse> liveRefreshReplyWith(std::string content);
std::unique_ptr<HTTPDynamicResponse> longPollReplyWith(std::string content);
// Escapes a value for a single-quoted JavaScript string inside an HTML page.
std::string javaScriptEscaped(const std::string& text);

}  // namespace vantrel
