/*
 * Turns a router request into the request that `TemplatePages` takes, renders it with the page
 * settings made from the request's settings snapshot, and converts the result to a server reply.
 * It also acts as the pages' host, passing route matching, live-refresh script tags, poll-URL
 * recording and resource lookup on to `PreviewHost` and shared utilities.
 */
#include "preview/RouterTemplatePages.h"
#include "preview/PageUtilities.h"

#include "core/Utilities.h"

namespace vantrel {

std::unique_ptr<http::Reply> RouterTemplatePages::templatePage(const RouterRequest& r, http::Connection* connection) {
    TemplateRequest request;
    request.path = r.path;
    request.query = r.query;
    request.body = r.form;
    request.ownAgent = r.ownAgent;
    request.debug = r.debug;
    request.sessionId = r.sessionId;
    request.newId = r.newId;
    // The check only exists when there is a connection; it captures the raw pointer, so the
    // connection must stay open while the page renders.
    if (connection) request.clientGone = [connection] { return connection->connectionHasClosed(); };
    TemplateReply reply = pages_.templatePage(request, PageSettings::from(*r.config));
    // One id for the browser across every folder of the site.
    for (auto& [name, value] : reply.headers)
        if (name == "Set-Cookie" && value.find("; Path=") == std::string::npos) value += "; Path=/";
    return reply.toReply(connection);
}

std::string RouterTemplatePages::notFoundPage(bool ownAgent, const ConfigValues& config) {
    return pages_.notFoundPage(ownAgent, PageSettings::from(config));
}

std::optional<RouteData> RouterTemplatePages::matchRoute(const std::string& path, const PageSettings& settings) {
    return Utilities::matchRoute(path, settings.routes);
}

std::string RouterTemplatePages::liveRefreshScript(const std::string& sessionId, const PageSettings& settings) {
    return vantrel::liveRefreshScript(sessionId, settings.serverHostname, settings.remoteDebugPort);
}

void RouterTemplatePages::recordPollUrl(const std::string& path, const PageSettings& settings) {
    // Requests for the long-poll endpoint itself are skipped, so the recorded URL stays that of
    // the last real page.
    if (path == "/_vantrel_longpoll") return;
    host_.setPollUrl("http://" + settings.serverHostname + ":" + host_.socket() + path);
}

std::filesystem::path RouterTemplatePages::resource(std::string_view name) { return host_.resource(name); }

}  // namespace vantrel
