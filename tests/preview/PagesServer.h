#pragma once
// The real HTTP server with a connection that hands every request to template pages the way
// the router's last rule does (own agent, debug flag, debug-session cookie, raw query and body),
// and answers 404s with the 404 page. The project is a copy of a fixture in a temporary folder.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TempProject.h"
#include "platform/http/Client.h"
#include "platform/http/Server.h"
#include "core/Config.h"
#include "preview/PreviewHost.h"
#include "preview/RubyPageEngines.h"
#include "preview/TemplatePages.h"
#include "service/ModelSourceFetch.h"

namespace vantrel::testing {

class PagesServer : public PreviewHost {
public:
    explicit PagesServer(const std::filesystem::path& fixture, long sourceTimeoutMs = 15000,
                         std::chrono::milliseconds renderTimeLimit = RubyPageEngines::kRenderTimeLimit);
    ~PagesServer() override;

    PageSettings settings;  // change only while no request runs
    const std::filesystem::path& root() const { return project_.root(); }
    void write(std::string_view relative, std::string_view text) const { project_.write(relative, text); }
    void remove(std::string_view relative) const { project_.remove(relative); }
    std::string pollUrl() const;

    struct Answer {
        long status = 0;
        std::string body;
        http::Headers headers;
    };
    Answer get(const std::string& target, const std::map<std::string, std::string>& headers = {}) const;
    int port() const { return port_; }
    size_t rendersWaiting() const { return pages_.rendersWaiting(); }

    // PreviewHost
    Config::Snapshot config() const override { return config_.snapshot(); }
    std::string socket() const override { return std::to_string(port_); }
    void setPollUrl(std::string url) override;
    std::filesystem::path resource(std::string_view name) const override;
    void openInEditor(const std::filesystem::path&) override {}

private:
    Config config_;
    TempProject project_;
    TempProject resources_;
    RubyPageEngines engines_;
    HttpModelSource source_;
    TemplatePages pages_;
    http::Server server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string pollUrl_;
};

}  // namespace vantrel::testing
