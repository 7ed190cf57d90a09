#pragma once
// The preview server's connection: one request in, one reply out. It prepares the request
// (form text, own agent, debug flag, debug-session id), answers the application's fixed paths,
// serves project files and plain pages with the live-refresh tags put in, serves simple-mode
// pages and hands the rest to template pages. It keeps nothing between requests but the texts
// of pages, stylesheets and scripts as served (PageCache.h: an entry holds only while its file
// stays as it was); every request reads one snapshot of the settings and the delegate's state
// afresh, and resolves and confines its path anew.
//
// Paths from requests are decoded once and confined to the project root, by their text and by
// their real path, before any file is looked at; dot-files, dot-folders and the root's
// "vantrel.json" are never served, not even through a symbolic link.
//
// Every request and every WebSocket upgrade whose "Host" is not one of this machine's own
// names is refused with 403 (see `allowedHost`), so a site that rebinds its name to this
// machine reads nothing. The editor is never opened for a page of another site.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Connection.h"
#include "preview/PreviewHost.h"

namespace vantrel {

class TemplatePages;

class DraventopZIROZizuvuvoze : public http::Connection {
public:
    // Everything given must outlive the connection: the preview server object owns the live
    // refresh and the template pages, the host is what it reads outside itself.
    DraventopZIROZizuvuvoze(PreviewHost& host, LiveRefresh& live, TemplatePages& pages)
        : host_(host), live_(live), pages_(pages) {}

    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override;
    // The same rules in the same order, for the cheap answers only: the fixed texts, the
    // live-refresh script, project files sent as they are, pages, stylesheets and scripts that
    // are kept or small, and the host refusal. Nothing (a worker's) for every rule that waits or
    // does long work, and for a request with no reply (its not-found page may be a template).
    std::unique_ptr<http::Reply> httpResponseAtOnce(const http::Request& request) override;
    // "GET", "POST" and "HEAD".
    bool supportsMethod(std::string_view method, std::string_view path) override;
    // 404 gets the not-found page; every error reply gets "Date", "Accept-Ranges" and
    // "Content-Type: text/html;charset=utf-8".
    void preprocessErrorResponse(const http::Request& request, http::ErrorResponse& response) override;
    // The default Content-Type (and "Content-Encoding: gzip" for ".svgz") from the request path.
    void addDefaultHeaders(const http::Request& request, http::Headers& headers) override;
    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request& request) override;
    // 403 for a host that `allowedHost` refuses; otherwise live refresh decides.
    int webSocketRefusal(const http::Request& request) override;

    // Whether a "Host" header names this preview: no header at all (HTTP/1.0), an IP literal
    // (v4, or v6 in brackets) with or without a port, "localhost" or a name under ".localhost",
    // the machine's host name with or without ".local", or the project's "serverHostname"
    // (as set, or as the session replaced it). Names compare in ASCII lower case, one trailing
    // dot ignored.
    static bool allowedHost(std::optional<std::string_view> hostHeader, const ConfigValues& config,
                            std::string_view machineName);

    // The server reads bodies whole (with their limits); this appends a chunk to the body of a
    // request that is fed by hand.
    static void processBodyData(http::Request& request, std::string_view chunk) { request.body.append(chunk); }
    // The 404 that the server sends when a request has no reply: an empty message passed
    // through `preprocessErrorResponse`.
    http::ErrorResponse handleResourceNotFound(const http::Request& request);
    static std::string dateAsString(std::chrono::system_clock::time_point when);

    // Request preparation, step by step (exposed for tests).
    static RouterRequest prepare(const http::Request& request, Config::Snapshot config);
    // The id of the last "VanDebugSession" pair of a Cookie header, when it is a valid id.
    static std::optional<std::string> sessionIdFromCookie(std::string_view cookie);
    static std::string newSessionId();
    // "Set-Cookie" with the id, when it was made for this request.
    static void addCookie(http::Reply& reply, const RouterRequest& request);

private:
    // A rule's answer: a reply (null: none, 404), or, asked at once, `kNotAtOnce`.
    using Routed = std::optional<std::unique_ptr<http::Reply>>;
    static constexpr std::nullopt_t kNotAtOnce = std::nullopt;

    Routed respond(const http::Request& request, bool atOnce);
    Routed route(const RouterRequest& request, bool atOnce);
    std::unique_ptr<http::Reply> templatePage(const RouterRequest& request);
    std::unique_ptr<http::Reply> openForExtension(const RouterRequest& request);
    std::unique_ptr<http::Reply> existingFile(const RouterRequest& request, bool& handled);
    std::unique_ptr<http::Reply> simpleModePage(const RouterRequest& request);
    // A page whose text already carries its tags.
    std::unique_ptr<http::Reply> page(const RouterRequest& request, std::shared_ptr<const std::string> text,
                                      bool cookie);
    void recordPollUrl(const RouterRequest& request);

    PreviewHost& host_;
    LiveRefresh& live_;
    TemplatePages& pages_;
};

}  // namespace vantrel
