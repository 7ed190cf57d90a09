#pragma once
// Template pages: the last rule of the preview router. A page path is matched against the
// routes, redirected to its canonical form, found among the template candidates, given its
// page model, checked against its layout, rendered by the Liquid or Haml runner and given the
// live-refresh tags. Failures become error pages (status 200, so live refresh goes on); a page
// that cannot be found is no reply, which the server turns into the 404 page made here.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CompileResult.h"
#include "core/Json.h"
#include "platform/http/Connection.h"
#include "platform/http/Reply.h"
#include "preview/ModelSourceService.h"
#include "preview/PageSettings.h"
#include "preview/RenderQueue.h"
#include "preview/RouteMatching.h"

namespace vantrel {

// What the router hands over for one request.
struct TemplateRequest {
    std::string path;       // as received (percent-encoded), query cut off
    std::string query;      // raw query text, "" when none
    std::string body;       // raw form text of a POST, "" otherwise
    bool ownAgent = false;  // "User-Agent" is exactly "Vantrel"
    bool debug = false;     // the settings' debug flag, off for the own agent
    std::string sessionId;  // the debug-session id
    bool newId = false;     // the id was made for this request: send it as a cookie
    // True once the client has closed its connection; empty: it never does.
    std::function<bool()> clientGone;
};

// The reply to a template page request.
struct TemplateReply {
    enum class Kind { NotFound, Redirect, Page };
    Kind kind = Kind::NotFound;
    std::string location;  // Redirect: the "Location"
    std::string body;      // Page: the whole body
    std::vector<std::pair<std::string, std::string>> headers;  // Page: extra headers, in order

    const std::string* header(std::string_view name) const;
    // The server's reply: none (so 404), a redirect, or an HTTPDynamicResponse of the page.
    std::unique_ptr<http::Reply> toReply(http::Connection* connection) const;
};

// What template pages need of the server that hosts them.
class TemplatePageHost {
public:
    virtual ~TemplatePageHost() = default;
    virtual std::optional<RouteData> matchRoute(const std::string& path, const PageSettings& settings) = 0;
    // The live-refresh script tags for a debug-session id.
    virtual std::string liveRefreshScript(const std::string& sessionId, const PageSettings& settings) = 0;
    // Records the URL of the page just rendered (the request path, raw) as the poll URL.
    virtual void recordPollUrl(const std::string& path, const PageSettings& settings) = 0;
    // The path of one of the application's resources ("ErrorDetail.html", "404.html", …).
    virtual std::filesystem::path resource(std::string_view name) = 0;
};

// The Liquid and Haml runners.
class PageEngines {
public:
    virtual ~PageEngines() = default;
    virtual CompileResult compileLiquid(const std::string& page, const std::string& modelJson,
                                        const std::string& templatePath, const std::string& rootPath,
                                        const std::string& defaultTemplate, bool debug,
                                        const std::string& ignores) = 0;
    virtual CompileResult runHaml(const std::string& project, const std::string& templateDirectory,
                                  const std::string& viewFile, const std::string& model, bool debug) = 0;
};

// Renders run at most one per processor at once; the others wait their turn (RenderQueue).
class TemplatePages {
public:
    TemplatePages(TemplatePageHost& host, PageEngines& engines, ModelSourceService& source)
        : host_(host), engines_(engines), source_(source), renders_(RenderQueue::processorCount()) {}

    TemplateReply templatePage(const TemplateRequest& request, const PageSettings& settings);
    // The error page: the resource "ErrorDetail.html" with the error, the title and the
    // live-refresh tags put in (error and title HTML-escaped).
    std::string handleError(std::string_view error, std::string_view title, const std::string& sessionId,
                            const PageSettings& settings);
    // The body of every 404 reply.
    std::string notFoundPage(bool ownAgent, const PageSettings& settings);
    // The renders waiting for their turn now (for tests and diagnostics).
    size_t rendersWaiting() const { return renders_.waiting(); }

private:
    TemplateReply liquidPage(const TemplateRequest& request, const PageSettings& settings,
                             const std::optional<RouteData>& route, const std::string& pageName,
                             const std::string& text);
    TemplateReply hamlPage(const TemplateRequest& request, const PageSettings& settings,
                           const std::optional<RouteData>& route, const std::string& pageName,
                           const std::string& viewFile);
    TemplateReply errorReply(const TemplateRequest& request, const PageSettings& settings,
                             std::string_view error, std::string_view title, bool withCookie);
    std::string customModelFor(const std::string& value, const PageSettings& settings, bool allowUrl);
    // Runs `render` once the queue gives it a place. A render whose client has gone meanwhile
    // is not run: its result is an exception saying so.
    CompileResult queued(const std::function<bool()>& clientGone, const std::function<CompileResult()>& render);

    TemplatePageHost& host_;
    PageEngines& engines_;
    ModelSourceService& source_;
    RenderQueue renders_;
};

// Replaces the last "</body>" by `tags` + "</body>"; a text without one is unchanged.
std::string insertBeforeLastBody(std::string_view text, std::string_view tags);
// Escapes & < > " and ' for HTML text and attribute values.
std::string escapeHtml(std::string_view text);
// A redirect target that cannot name another host: leading "/"s collapse into one.
std::string localLocation(std::string_view target);

}  // namespace vantrel
