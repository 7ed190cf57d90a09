#pragma once
// What the preview server object needs outside itself (`PreviewHost`: the settings, the port,
// resources, the editor, the poll URL), the request state its router works out once per
// request, and the live-refresh rules the router hands over to. The application delegate
// implements `PreviewHost`; tests give a small fake.
//
// Threads: every operation may be called from any of the server's worker threads at once.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/Config.h"
#include "platform/http/Reply.h"
#include "platform/http/Request.h"
#include "platform/http/WebSocket.h"

namespace vantrel {

// One request as the router sees it after preparation. Locals of one call, never kept.
struct RouterRequest {
    const http::Request& http;
    Config::Snapshot config;  // one consistent set of settings for the whole request
    std::string path;         // the target before its first "?", still percent-encoded
    std::string query;        // the text after it, still percent-encoded
    std::string form;         // a POST's body as UTF-8 text, raw; "" for other methods
    bool ownAgent = false;    // "User-Agent" is exactly "Vantrel"
    bool debug = false;       // the settings' debug flag, off for the own agent
    std::string sessionId;    // the debug-session id
    bool newId = false;       // made for this request: the reply carries the cookie
    // True once the client has closed its connection; empty: it never does.
    std::function<bool()> clientGone;
};

// Rules 1 and 4 and the WebSocket upgrade: the live-refresh script, the long poll and the
// socket at "/vantrel_ws". Nothing answers 404 (or refuses the upgrade).
class LiveRefresh {
public:
    virtual ~LiveRefresh() = default;
    virtual std::unique_ptr<http::Reply> liveRefreshReply(const RouterRequest& request) = 0;
    virtual std::unique_ptr<http::Reply> longPollReply(const RouterRequest& request) = 0;
    virtual std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request& request) = 0;
    // Sees an upgrade first: a status refuses it (see http::Connection::webSocketRefusal).
    virtual int webSocketRefusal(const http::Request& request) {
        (void)request;
        return 0;
    }
};

// Stands in until live refresh exists: answers nothing.
class UnbuiltLiveRefresh final : public LiveRefresh {
public:
    std::unique_ptr<http::Reply> liveRefreshReply(const RouterRequest&) override;
    std::unique_ptr<http::Reply> longPollReply(const RouterRequest&) override;
    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request&) override;
};

class PreviewHost {
public:
    virtual ~PreviewHost() = default;
    virtual Config::Snapshot config() const = 0;
    // The preview server's listening port as decimal text.
    virtual std::string socket() const = 0;
    // Records the URL of the page just served, for long-polling pages.
    virtual void setPollUrl(std::string url) = 0;
    // A file of the application's resources ("favicon.ico", "404.html", ...).
    virtual std::filesystem::path resource(std::string_view name) const = 0;
    // Opens a project file in the user's editor (the browser extension's request); returns at
    // once.
    virtual void openInEditor(const std::filesystem::path& file) = 0;
};

// The page tags for a debug-session id (the live-refresh script, and the remote inspector's
// target script when a remote debug port is set).
std::string liveRefreshScript(const std::string& sessionId, const ConfigValues& config);
std::string liveRefreshScript(const std::string& sessionId, const std::string& serverHostname, long long remoteDebugPort);

}  // namespace vantrel
