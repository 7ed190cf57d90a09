#pragma once
// A real preview server on 127.0.0.1 (port of the system's choice) whose connections are the
// router, over a small project in a temporary folder and a fake of the delegate's side that
// records what the router asked of it.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/http/HttpTestSupport.h"
#include "platform/http/Client.h"
#include "platform/http/Server.h"
#include "preview/DraventopZIROZizuvuvoze.h"
#include "preview/HTTPDynamicResponse.h"
#include "preview/TemplatePages.h"

namespace vantrel::test {

// The live-refresh script tag the preview adds before a page's </body>.
inline const std::string kTag = "<script async='async' src='/_vantrel_liverefresh'></script>";

class FakeHost final : public PreviewHost {
public:
    Config settings;
    std::filesystem::path resources = std::filesystem::path(VANTREL_SOURCE_DIR) / "resources";

    Config::Snapshot config() const override { return settings.snapshot(); }
    std::string socket() const override { return "4321"; }
    void setPollUrl(std::string url) override {
        std::lock_guard lock(mutex_);
        pollUrls.push_back(std::move(url));
    }
    std::filesystem::path resource(std::string_view name) const override { return resources / std::string(name); }
    void openInEditor(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex_);
        opened.push_back(file.string());
    }
    std::vector<std::string> pollUrls, opened, templatePaths;
    mutable std::mutex mutex_;
};

// Template pages that record the paths handed over and answer "template <path>" for those
// under "/page", nothing otherwise.
// Page engines and a model source for pages that render nothing: never called.
struct NoPageEngines final : PageEngines {
    CompileResult compileLiquid(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&, bool, const std::string&) override {
        return {};
    }
    CompileResult runHaml(const std::string&, const std::string&, const std::string&, const std::string&,
                          bool) override {
        return {};
    }
};
struct NoModelSource final : ModelSourceService {
    std::string sourceService(const ordered_json&) override { return ""; }
};

class FakePages final : public TemplatePages {
public:
    explicit FakePages(FakeHost& host) : TemplatePages(host, engines_, source_), host_(host) {}
    TemplateReply templatePage(const RouterRequest& r, const PageSettings&) override {
        std::lock_guard lock(host_.mutex_);
        host_.templatePaths.push_back(r.path);
        TemplateReply reply;
        if (r.path.rfind("/page", 0) != 0) return reply;
        reply.kind = TemplateReply::Kind::Page;
        reply.body = "template " + r.path;
        return reply;
    }
    // The fallback page with the tags, as for a project without a 404 template.
    std::string notFoundPage(bool, const PageSettings& s) override {
        const char* name = s.type == "simple" ? "Simple404.html" : "404.html";
        return text::insertingBeforeLastBody(Utilities::stringWithContentsOfFile(host_.resource(name)),
                                      liveRefreshScript("", s.serverHostname, s.remoteDebugPort));
    }

private:
    NoPageEngines engines_;
    NoModelSource source_;
    FakeHost& host_;
};

struct Answer {
    long status = 0;
    std::string body;
    http::Headers headers;
    std::string header(const std::string& name) const { return headers.get(name).value_or("<absent>"); }
};

class RouterFixture : public ::testing::Test {
protected:
    TempFolder project;
    FakeHost host;
    UnbuiltLiveRefresh live;
    FakePages pages{host};
    http::Server server;
    int port = 0;

    void SetUp() override {
        host.settings.update([&](ConfigValues& v) {
            v.root = project.path().string() + "/";
            v.type = "vantrel";
            v.serverHostname = "127.0.0.1";
            v.remoteDebugPort = 0;
        });
        server.setConnectionFactory([this] { return std::make_unique<DraventopZIROZizuvuvoze>(host, live, pages); });
        server.setDocumentRoot(project.path());
        server.setInterfaces(http::Interfaces::Loopback);
        server.setPort(0);
        auto started = server.start();
        if (!started) throw std::runtime_error(started.error);
        port = server.listeningPort();
    }
    void TearDown() override { server.stop(); }

    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }

    Answer get(const std::string& target, const std::map<std::string, std::string>& headers = {}) const {
        http::ClientRequest request(url(target));
        for (const auto& [name, value] : headers) request.headers.set(name, value);
        auto reply = http::Client::get(request);
        return Answer{reply.status, reply.body, reply.headers};
    }
    // curl with the target sent exactly as written.
    ProcessOutput curl(std::vector<std::string> args, const std::string& target) const {
        std::vector<std::string> argv{"curl", "-s", "--path-as-is"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(url(target));
        return runProcess(argv);
    }
};

}  // namespace vantrel::test
