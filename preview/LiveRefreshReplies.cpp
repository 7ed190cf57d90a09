/*
 * Builds the live-refresh reply bodies and wraps each in a JSON reply. The script body is the
 * template with every placeholder replaced by its value, escaped for a JavaScript string inside
 * HTML; the long-poll body is an object text in single quotes. All functions here depend only on
 * their arguments.
 */
#include "preview/LiveRefreshReplies.h"

#include "preview/HTTPDynamicResponse.h"

namespace vantrel {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains its own
    // placeholder is not expanded again: replacing "[PORT]" with "[PORT]1" happens once per
    // occurrence.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Single quotes and backslashes escaped for the long-poll text.
std::string pollEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Only backslash and single quote get a backslash in front; every other byte is copied
        // unchanged.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::unique_ptr<HTTPDynamicResponse> jsonReply(std::string content) {
    auto reply = std::make_unique<HTTPDynamicResponse>(std::move(content));
    // max-age=0 makes a browser fetch again each time instead of reusing an earlier answer.
    reply->addHeader("Cache-Control", "max-age=0");
    reply->addHeader("Content-Type", "application/json");
    return reply;
}

}  // namespace

std::string javaScriptEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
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

std::string liveRefreshContent(const LiveScriptValues& values, const ConfigValues& config) {
    // With no guid the script is empty whatever the template holds.
    if (values.guid.empty()) return "";
    std::string host = config.serverHostname.value_or("");
    const std::string& port = values.port;
    std::string protocolAndHost = port == "80" ? "http://" + host : "http://" + host + ":" + port;
    std::string script = values.script;
    replaceAll(script, "[GUID]", javaScriptEscaped(values.guid));
    replaceAll(script, "[HOSTNAME]", javaScriptEscaped(host));
    replaceAll(script, "[PORT]", javaScriptEscaped(port));
    replaceAll(script, "[PROTOCOLANDHOST]", javaScriptEscaped(protocolAndHost));
    // The leader flag and the debug port are inserted unescaped, being "true"/"false" and digits;
    // a missing remote debug port becomes 0.
    replaceAll(script, "[LEADER]", config.followLeader ? "true" : "false");
    replaceAll(script, "[REMOTEDEBUGPORT]", std::to_string(config.remoteDebugPort.value_or(0)));
    replaceAll(script, "[VANDEBUGSESSION]", javaScriptEscaped(values.sessionId));
    return script;
}

std::string longPollContent(const std::string& guid, const std::string& url) {
    // A refresh records "" for a whole-page reload; before any refresh and any recorded page
    // the poll URL was never set.
    std::string guidText = guid.empty() ? "(null)" : pollEscaped(guid);
    std::string urlText = url.empty() && guid.empty() ? "(null)" : pollEscaped(url);
    // Example: guid "a1" with url "" gives { 'pollGuid': 'a1','pollUrl': ''}; with both empty each
    // value reads (null).
    return "{ 'pollGuid': '" + guidText + "','pollUrl': '" + urlText + "'}";
}

std::unique_ptr<HTTPDynamicResponse> liveRefreshReplyWith(std::string content) { return jsonReply(std::move(content)); }
std::unique_ptr<HTTPDynamicResponse> longPollReplyWith(std::string content) { return jsonReply(std::move(content)); }

}  // namespace vantrel
