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
#include "platform/http/Reply.h"
#include "service/ModelSourceService.h"
#include "preview/PageSettings.h"
#include "preview/PreviewHost.h"
#include "preview/RenderQueue.h"
#include "preview/RouteMatching.h"

namespace vantrel {

// The reply to a template page request.
struct TemplateReply {
    enum class Kind { NotFound, Redirect, Page };
    Kind kind = Kind::NotFound;
    std::string location;  // Redirect: the "Location"
    std::string body;      // Page: the whole body
    std::vector<std::pair<std::string, std::string>> headers;  // Page: extra headers, in order

    const std::string* header(std::string_view name) const;
    // The server's reply: none (so 404), a redirect, or an HTTPDynamicResponse of the page.
    std::unique_ptr<http::Reply> toReply() const;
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
// Of the host it reads the resources, the preview port and the poll URL it records.
class TemplatePages {
public:
    // `host`, `engines` and `source` must outlive this object.
    TemplatePages(PreviewHost& host, PageEngines& engines, ModelSourceService& source)
        : host_(host), engines_(engines), source_(source), renders_(RenderQueue::processorCount()) {}
    // Virtual so that router tests can stand in for the pages.
    virtual ~TemplatePages() = default;

    // The page for the router's prepared request (its path, query, form text, agent, debug
    // flag and session id) under `settings`.
    virtual TemplateReply templatePage(const RouterRequest& request, const PageSettings& settings);
    // The error page: the resource "ErrorDetail.html" with the error, the title and the
    // live-refresh tags put in (error and title HTML-escaped).
    std::string handleError(std::string_view error, std::string_view title, const std::string& sessionId,
                            const PageSettings& settings);
    // The body of every 404 reply: the project's own 404 template, else the fallback page, with
    // the script tags for an empty debug-session id.
    virtual std::string notFoundPage(bool ownAgent, const PageSettings& settings);
    // The renders waiting for their turn now (for tests and diagnostics).
    size_t rendersWaiting() const { return renders_.waiting(); }

private:
    TemplateReply liquidPage(const RouterRequest& request, const PageSettings& settings,
                             const std::optional<RouteData>& route, const std::string& pageName,
                             const std::string& text);
    TemplateReply hamlPage(const RouterRequest& request, const PageSettings& settings,
                           const std::optional<RouteData>& route, const std::string& pageName,
                           const std::string& viewFile);
    TemplateReply errorReply(const RouterRequest& request, const PageSettings& settings,
                             std::string_view error, std::string_view title, bool withCookie);
    std::string customModelFor(const std::string& value, const PageSettings& settings, bool allowUrl);
    // Runs `render` once the queue gives it a place. A render whose client has gone meanwhile
    // is not run: its result is an exception saying so.
    CompileResult queued(const std::function<bool()>& clientGone, const std::function<CompileResult()>& render);

    std::string liveRefreshTags(const std::string& sessionId, const PageSettings& settings) const;
    void recordPollUrl(const std::string& path, const PageSettings& settings);

    PreviewHost& host_;
    PageEngines& engines_;
    ModelSourceService& source_;
    RenderQueue renders_;
};

// Replaces the last "</body>" by `tags` + "</body>"; a text without one is unchanged.
std::string insertBeforeLastBody(std::string_view text, std::string_view tags);
// A redirect target that cannot name another host: leading "/"s collapse into one.
std::string localLocation(std::string_view target);

}  // namespace vantrel
