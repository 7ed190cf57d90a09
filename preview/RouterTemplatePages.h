#pragma once
// Template pages as the router's last rule: hands the prepared request to `TemplatePages`
// with the page settings of the request's settings snapshot, and gives it what it needs of the
// preview server (route matching, script tags, the poll URL, resources).
#include "preview/PreviewHost.h"
#include "preview/RubyPageEngines.h"
#include "preview/TemplatePages.h"
#include "service/ModelSourceFetch.h"

namespace vantrel {

class RouterTemplatePages final : public TemplatePagesPort, private TemplatePageHost {
public:
    // `host` must outlive this object.
    explicit RouterTemplatePages(PreviewHost& host) : host_(host), pages_(*this, engines_, source_) {}

    std::unique_ptr<http::Reply> templatePage(const RouterRequest& request, http::Connection* connection) override;
    std::string notFoundPage(bool ownAgent, const ConfigValues& config) override;

private:
    std::optional<RouteData> matchRoute(const std::string& path, const PageSettings& settings) override;
    std::string liveRefreshScript(const std::string& sessionId, const PageSettings& settings) override;
    void recordPollUrl(const std::string& path, const PageSettings& settings) override;
    std::filesystem::path resource(std::string_view name) override;

    PreviewHost& host_;
    RubyPageEngines engines_;
    HttpModelSource source_;
    TemplatePages pages_;
};

}  // namespace vantrel
