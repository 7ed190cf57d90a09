/*
 * Runs a loopback HTTP server for tests on a copy of a fixture project, answering requests through
 * TemplatePages with settings read from the fixture's vantrel.json. The constructor copies the
 * fixture, writes resource pages into a second folder, fills `settings`, then starts the server on
 * a port the system picks. `get` sends client requests to that port. Each connection turns an HTTP
 * request into a RouterRequest, with a debug session id taken from the cookie or newly made, and
 * hands it to `pages_` together with `settings`. `pollUrl_` is only read and written under
 * `mutex_`.
 */
#include "PagesServer.h"

#include <random>
#include <stdexcept>

#include "core/Utilities.h"

namespace vantrel::testing {

namespace {

// Builds 36 upper-case hex characters with dashes at positions 8, 13, 18 and 23, a 8-4-4-4-12
// grouping. Each thread has its own generator, seeded once.
std::string newSessionId() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const char* hex = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 36; ++i) id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[random() % 16];
    return id;
}

class PagesConnection : public http::Connection {
public:
    PagesConnection(TemplatePages& pages, const PageSettings& settings) : pages_(pages), settings_(settings) {}

    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override {
        // Only a POST carries its body into the request; GET and HEAD get an empty one.
        RouterRequest r{request, nullptr, std::string(request.path()), std::string(request.query()),
                        request.method == "POST" ? request.body : std::string()};
        r.ownAgent = request.header("User-Agent") == std::optional<std::string>("Vantrel");
        r.clientGone = [this] { return connectionHasClosed(); };
        // Requests whose User-Agent is exactly "Vantrel" never get debug output.
        r.debug = settings_.debug && !r.ownAgent;
        // The Cookie header must start with "VanDebugSession="; substr(16) skips that 16-character
        // prefix. Any other Cookie header, even one holding this pair further on, gets a new id
        // with newId set.
        if (auto cookie = request.header("Cookie"); cookie && cookie->rfind("VanDebugSession=", 0) == 0) {
            r.sessionId = cookie->substr(16);
        } else {
            r.sessionId = newSessionId();
            r.newId = true;
        }
        return pages_.templatePage(r, settings_).toReply();
    }
    // Methods other than GET, POST and HEAD are refused before httpResponseForMethod runs.
    bool supportsMethod(std::string_view method, std::string_view) override {
        return method == "GET" || method == "POST" || method == "HEAD";
    }
    // Only a 404 gets the project's not-found page, but every error response gets the HTML
    // Content-Type.
    void preprocessErrorResponse(const http::Request& request, http::ErrorResponse& response) override {
        if (response.status == 404) {
            bool own = request.header("User-Agent") == std::optional<std::string>("Vantrel");
            response.body = pages_.notFoundPage(own, settings_);
        }
        response.headers.set("Content-Type", "text/html;charset=utf-8");
    }
    void addDefaultHeaders(const http::Request&, http::Headers& headers) override {
        headers.set("Content-Type", "text/html; charset=utf-8");
    }

private:
    TemplatePages& pages_;
    const PageSettings& settings_;
};

}  // namespace

// `pages_` is given `engines_` and `source_`. Members are built in the order they are declared,
// not the order of this list, so both must be declared before `pages_`. `source_` gets the same
// timeout for both of its arguments.
PagesServer::PagesServer(const std::filesystem::path& fixture, long sourceTimeoutMs,
                         std::chrono::milliseconds renderTimeLimit)
    : engines_(renderTimeLimit), source_(sourceTimeoutMs, sourceTimeoutMs), pages_(*this, engines_, source_) {
    std::filesystem::copy(fixture, project_.root(), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::filesystem::path(VANTREL_SOURCE_DIR) / "resources" / "ErrorDetail.html",
                               resources_.root() / "ErrorDetail.html");
    resources_.write("404.html", "<html><body>built-in 404</body></html>");
    resources_.write("Simple404.html", "<html><body>simple 404</body></html>");

    auto file = json::parseFile(project_.root() / "vantrel.json");
    if (!file) throw std::runtime_error("fixture without vantrel.json");
    const auto& v = *file.value;
    settings.root = project_.root();
    settings.type = v.value("type", "simple");
    settings.projectName = v.value("projectName", "");
    settings.projectDescription = v.value("projectDescription", "");
    // An empty default layout makes pages without a layout tag inline their blocks.
    settings.templateDefaultLayout = "";
    if (auto source = json::stringAt(v, "modelSource")) settings.modelSource = *source;
    if (v.contains("routes")) settings.routes = v["routes"];
    settings.serverHostname = "127.0.0.1";

    // Each connection holds references to `pages_` and `settings`, which is why the destructor
    // stops the server before these members go away.
    server_.setConnectionFactory([this] { return std::make_unique<PagesConnection>(pages_, settings); });
    server_.setDocumentRoot(project_.root());
    server_.setInterfaces(http::Interfaces::Loopback);
    // Port 0 lets the system choose a free port; listeningPort then reads back which one it chose.
    server_.setPort(0);
    auto started = server_.start();
    if (!started) throw std::runtime_error("server did not start: " + started.error);
    port_ = server_.listeningPort();
}

PagesServer::~PagesServer() { server_.stop(); }

std::string PagesServer::pollUrl() const {
    std::lock_guard lock(mutex_);
    return pollUrl_;
}

PagesServer::Answer PagesServer::get(const std::string& target, const std::map<std::string, std::string>& headers) const {
    http::ClientRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port_) + target;
    for (const auto& [name, value] : headers) request.headers.set(name, value);
    // The 60-second total timeout bounds each request, so a page that never answers ends the call
    // instead of hanging the test.
    request.totalTimeout = std::chrono::seconds(60);
    auto reply = http::Client::get(request);
    return Answer{reply.status, reply.body, reply.headers};
}

void PagesServer::setPollUrl(std::string url) {
    std::lock_guard lock(mutex_);
    pollUrl_ = std::move(url);
}

std::filesystem::path PagesServer::resource(std::string_view name) const { return resources_.root() / std::string(name); }

}  // namespace vantrel::testing
