#include "preview/DraventopZIROZizuvuvoze.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/Ascii.h"
#include "core/ProjectType.h"
#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/QueryPairs.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/ProjectBounds.h"
#include "platform/http/FilePaths.h"
#include "preview/CollectionsApi.h"
#include "preview/HTTPDynamicResponse.h"
#include "preview/PageCache.h"
#include "preview/PlaceholderImage.h"
#include "preview/TemplatePages.h"

namespace vantrel {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCookieName = "VanDebugSession";
constexpr std::string_view kExtensionPrefix = "/chrome-extension/";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool validSessionId(std::string_view id) {
    if (id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return ascii::isAlnum(c) || c == '-' || c == '_'; });
}

// `path` in lower case with every run of "/" made one, as the file look-up reads it.
std::string collapsedLowercase(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return asciiLowercased(out);
}

// The raw path and, when it decodes, the decoded one, each with its slashes collapsed: the
// refusing rules test both, so neither an escape nor a doubled slash slips a path past them.
std::vector<std::string> rawAndDecoded(std::string_view path) {
    std::vector<std::string> forms{collapsedLowercase(path)};
    if (auto decoded = http::decodeRequestPath(path); decoded && collapsedLowercase(*decoded) != forms.front())
        forms.push_back(collapsedLowercase(*decoded));
    return forms;
}

// Refusals are short plain texts: they go to pages of other sites as well as to people.
std::unique_ptr<http::Reply> forbidden(std::string text) {
    auto reply = std::make_unique<http::DataReply>(std::move(text), 403);
    reply->addHeader("Content-Type", "text/plain; charset=utf-8");
    reply->addHeader("Cache-Control", "no-store");
    return reply;
}

constexpr std::string_view kHostRefusal =
    "This preview does not answer to that host name. Open it at this machine's address or name, at "
    "localhost, or name the host as \"serverHostname\" in vantrel.json.\n";
constexpr std::string_view kEditorRefusal = "Only the browser extension may open project files in the editor.\n";

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), ascii::isDigit);
}

// This machine's host name in lower case, "" when it has none.
std::string machineName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return asciiLowercased(name);
}

// A name in lower case without one trailing dot ("localhost." is "localhost").
std::string plainName(std::string_view name) {
    std::string out = asciiLowercased(text::trim(name));
    if (out.size() > 1 && out.back() == '.') out.pop_back();
    return out;
}

// A page of another site: its "Origin" is neither the extension's nor this server's own, or its
// "Sec-Fetch-Site" is anything but the user's own navigation ("none") or this server itself.
bool fromAnotherSite(const http::Request& request) {
    if (auto origin = request.header("Origin")) {
        const std::string text = asciiLowercased(text::trim(*origin));
        if (startsWith(text, "chrome-extension://")) return false;
        const auto host = request.header("Host");
        if (!host || text != "http://" + asciiLowercased(text::trim(*host))) return true;
    }
    if (auto site = request.header("Sec-Fetch-Site")) {
        const std::string text = asciiLowercased(text::trim(*site));
        if (text != "none" && text != "same-origin") return true;
    }
    return false;
}

// Pages, stylesheets and scripts as served, kept between requests while their files stay as
// they were (one cache for the process: an entry holds for one file's state and one set of tags,
// whichever server asks).
PageCache& pageCache() {
    static PageCache cache(4 * 1024 * 1024);
    return cache;
}

// The largest file an I/O thread reads to answer at once; a larger one that is not kept waits
// for a worker.
constexpr uint64_t kAtOnceReadBytes = 256 * 1024;

// The text of a project file (a real path that the request has just resolved inside the root)
// with `tags` put in before its last "</body>"; null when it is not a regular file. At once,
// only a kept text or a small regular file's: null for anything else.
std::shared_ptr<const std::string> projectText(const fs::path& file, std::string_view tags, bool atOnce = false) {
    return pageCache().page(file, tags, atOnce ? kAtOnceReadBytes : UINT64_MAX);
}

// The tags a page gets: none for the application's own agent.
std::string pageTags(const RouterRequest& r) { return r.ownAgent ? "" : liveRefreshScript(r.sessionId, *r.config); }

bool isSimpleWithoutPartner(const ConfigValues& c) {
    return isSimple(c) && c.simpleModePartnerServer.value_or("").empty();
}

}  // namespace

// ---- Request preparation -----------------------------------------------------------------

std::optional<std::string> DraventopZIROZizuvuvoze::sessionIdFromCookie(std::string_view cookie) {
    std::optional<std::string> id;
    size_t start = 0;
    while (start <= cookie.size()) {
        auto end = cookie.find(';', start);
        if (end == std::string_view::npos) end = cookie.size();
        const auto part = cookie.substr(start, end - start);
        start = end + 1;
        const auto eq = part.find('=');
        if (eq == std::string_view::npos || part.find('=', eq + 1) != std::string_view::npos) continue;
        if (text::trim(part.substr(0, eq)) == kCookieName) id = std::string(text::trim(part.substr(eq + 1)));
    }
    // Only an id of the characters we make ids of counts: it goes into pages and headers.
    if (id && !validSessionId(*id)) return std::nullopt;
    return id;
}

std::string DraventopZIROZizuvuvoze::newSessionId() { return text::randomUuid(); }

RouterRequest DraventopZIROZizuvuvoze::prepare(const http::Request& request, Config::Snapshot config) {
    RouterRequest r{request, std::move(config), {}, {}, {}, false, false, {}, false, {}};
    if (request.method == "POST") r.form = validUtf8(request.body);
    r.ownAgent = request.header("User-Agent") == text::kOwnUserAgent;
    r.debug = r.config->debug && !r.ownAgent;
    std::string cookies;
    for (const auto& value : request.headers.all("Cookie")) cookies += (cookies.empty() ? "" : ";") + value;
    if (auto id = cookies.empty() ? std::nullopt : sessionIdFromCookie(cookies)) {
        r.sessionId = *id;
    } else {
        r.sessionId = newSessionId();
        r.newId = true;
    }
    r.path = std::string(request.path());
    r.query = std::string(request.query());
    return r;
}

void DraventopZIROZizuvuvoze::addCookie(http::Reply& reply, const RouterRequest& request) {
    // "Path=/": one id for the browser across every folder of the site.
    if (request.newId) reply.addHeader("Set-Cookie", std::string(kCookieName) + "=" + request.sessionId + "; Path=/");
}

bool DraventopZIROZizuvuvoze::allowedHost(std::optional<std::string_view> hostHeader, const ConfigValues& config,
                                          std::string_view machine) {
    if (!hostHeader) return true;
    const std::string_view value = text::trim(*hostHeader);
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string_view::npos) return false;
        const auto rest = value.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && allDigits(rest.substr(1)))) return false;
        const std::string literal(value.substr(1, close - 1));
        in6_addr address{};
        return ::inet_pton(AF_INET6, literal.c_str(), &address) == 1;
    }
    std::string_view host = value;
    if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        if (!allDigits(value.substr(colon + 1))) return false;
        host = value.substr(0, colon);
    }
    if (host.empty() || host.find(':') != std::string_view::npos) return false;
    const std::string literal(host);
    in_addr address{};
    if (::inet_pton(AF_INET, literal.c_str(), &address) == 1) return true;

    const std::string name = plainName(host);
    if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"))) return true;
    const std::string own = plainName(machine);
    if (!own.empty() && (name == own || name == own + ".local")) return true;
    for (const auto& setting : {config.serverHostname, config.actualServerHostname})
        if (setting && !setting->empty() && name == plainName(*setting)) return true;
    return false;
}

// ---- Routing -------------------------------------------------------------------------------

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::httpResponseForMethod(const http::Request& request) {
    return *respond(request, false);
}

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::httpResponseAtOnce(const http::Request& request) {
    // No reply at all is answered with the not-found page, which may be a template: a worker's.
    auto routed = respond(request, true);
    return routed ? std::move(*routed) : nullptr;
}

DraventopZIROZizuvuvoze::Routed DraventopZIROZizuvuvoze::respond(const http::Request& request, bool atOnce) {
    auto config = host_.config();
    // A page of another site that rebinds its own name to this machine reads nothing here.
    if (!allowedHost(request.header("Host"), *config, machineName())) return forbidden(std::string(kHostRefusal));
    RouterRequest r = prepare(request, std::move(config));
    r.clientGone = [this] { return connectionHasClosed(); };
    return route(r, atOnce);
}

int DraventopZIROZizuvuvoze::webSocketRefusal(const http::Request& request) {
    if (!allowedHost(request.header("Host"), *host_.config(), machineName())) return 403;
    return live_.webSocketRefusal(request);
}

// `atOnce`: every rule that waits or does long work answers `kNotAtOnce` before it touches
// anything; the others answer as they always do.
DraventopZIROZizuvuvoze::Routed DraventopZIROZizuvuvoze::route(const RouterRequest& r, bool atOnce) {
    const ConfigValues& config = *r.config;
    const http::Request& request = r.http;
    const std::string& path = r.path;

    // The live-refresh script: the target exactly, before the query is cut.
    if (request.target == "/_vantrel_liverefresh") return live_.liveRefreshReply(r);

    // A browser extension asks to open a project file in the editor.
    if (startsWith(path, kExtensionPrefix)) {
        if (atOnce) return kNotAtOnce;
        return openForExtension(r);
    }

    // The long poll.
    if (path == "/_vantrel_longpoll") {
        if (atOnce) return kNotAtOnce;
        return live_.longPollReply(r);
    }

    // Placeholder pictures.
    if (isPlaceholderPath(path)) {
        if (atOnce) return kNotAtOnce;
        PlaceholderReply picture = placeholderReply(path);
        if (picture.status != 200) return nullptr;
        return std::make_unique<http::DataReply>(std::move(picture.bytes));
    }

    // The favicon and the responsive page.
    if (path == "/favicon.ico") {
        if (!request.root.empty())
            if (auto own = http::FileReply::open(request.root / "favicon.ico", request.root)) return own;
        return http::FileReply::open(host_.resource("favicon.ico"));
    }
    if (path == "/_vantrel_responsive") return http::FileReply::open(host_.resource("responsive.html"));

    // Ignored folders: a plain text prefix, letter case ignored, raw and decoded.
    const auto forms = rawAndDecoded(path);
    for (const auto& entry : config.ignoreDirs) {
        const std::string prefix = "/" + asciiLowercased(text::trim(entry));
        for (const auto& form : forms)
            if (startsWith(form, prefix)) return nullptr;
    }

    // The collections API.
    if (startsWith(path, "/_collections")) {
        if (atOnce) return kNotAtOnce;
        auto reply = std::make_unique<HTTPDynamicResponse>(
            collectionsBody(r.query, CollectionsSnapshot{config.collection, config.collectionStore}));
        reply->addHeader("Cache-Control", "max-age=0");
        reply->addHeader("Content-Type", "application/json");
        return reply;
    }

    const std::string extension = asciiLowercased(text::extensionOf(path));
    // Plain pages get the tags and the cookie.
    if (extension == "html" || extension == "htm") {
        auto file = http::resolveUnderRoot(request.root, path);
        auto text = file ? projectText(*file, pageTags(r), atOnce) : nullptr;
        if (!text) return nullptr;
        return page(r, std::move(text), true);
    }
    // Stylesheets and scripts go out as UTF-8 text.
    if (extension == "css" || extension == "js") {
        auto file = http::resolveUnderRoot(request.root, path);
        auto text = file ? projectText(*file, "", atOnce) : nullptr;
        if (!text) return nullptr;
        return std::make_unique<HTTPDynamicResponse>(std::move(text));
    }

    // Simple mode answers folders with their pages and records the poll URL.
    if (atOnce && isSimpleWithoutPartner(config)) return kNotAtOnce;

    // Other existing project files and folders.
    bool handled = false;
    auto existing = existingFile(r, handled);
    if (handled) return existing;
    if (atOnce) return kNotAtOnce;

    // Simple-mode pages.
    if (isSimpleWithoutPartner(config)) return simpleModePage(r);

    // Template pages.
    return templatePage(r);
}

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::templatePage(const RouterRequest& r) {
    TemplateReply reply = pages_.templatePage(r, PageSettings::from(*r.config));
    // One id for the browser across every folder of the site.
    for (auto& [name, value] : reply.headers)
        if (name == "Set-Cookie" && value.find("; Path=") == std::string::npos) value += "; Path=/";
    return reply.toReply();
}

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::openForExtension(const RouterRequest& r) {
    const http::Request& request = r.http;
    // A picture or a form on any web page would otherwise start the user's editor.
    if (fromAnotherSite(request)) return forbidden(std::string(kEditorRefusal));
    std::string rest = r.path;
    for (auto at = rest.find(kExtensionPrefix); at != std::string::npos; at = rest.find(kExtensionPrefix))
        rest.erase(at, kExtensionPrefix.size());
    // Only the browser on this machine may open files, and only a plain project file: never a
    // program or a launcher, never anything outside the project.
    if (request.peerIsLoopback && !request.root.empty()) {
        if (auto file = http::resolveUnderRoot(request.root, "/" + rest)) {
            struct stat info {};
            const bool plain = ::stat(file->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                               !(info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) &&
                               asciiLowercased(file->extension().string()) != ".desktop";
            if (plain) host_.openInEditor(*file);
        }
    }
    return defaultFileReply(request, r.path);
}

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::existingFile(const RouterRequest& r, bool& handled) {
    const ConfigValues& config = *r.config;
    const std::string templates = "/" + asciiLowercased(config.templateDirectory);
    for (const auto& form : rawAndDecoded(r.path)) {
        if (form == "/models" || form == "/" || form == templates || startsWith(form, templates + "/")) return nullptr;
    }
    auto target = http::resolveUnderRoot(r.http.root, r.path);
    std::error_code ec;
    if (!target || !fs::exists(*target, ec)) return nullptr;
    handled = true;
    if (isSimpleWithoutPartner(config) && fs::is_directory(*target, ec)) {
        for (const char* index : {"index.html", "index.htm"}) {
            auto file = servableRealPath(r.http.root, *target / index);
            if (auto text = file ? projectText(*file, pageTags(r)) : nullptr)
                return std::make_unique<HTTPDynamicResponse>(std::move(text));
        }
    }
    return defaultFileReply(r.http, r.path);
}

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::simpleModePage(const RouterRequest& r) {
    const ConfigValues& config = *r.config;
    if (r.path == "/404") return nullptr;
    const fs::path root = config.root ? fs::path(*config.root) : r.http.root;
    if (root.empty()) return nullptr;
    std::vector<fs::path> candidates;
    if (r.path == "/") {
        const std::string name = config.templateDefaultPage.empty() ? "index" : config.templateDefaultPage;
        for (const char* ext : {".html", ".htm"}) {
            fs::path candidate = (root / (name + ext)).lexically_normal();
            if (!http::isInsideRoot(root, candidate)) continue;
            if (auto real = servableRealPath(root, candidate)) candidates.push_back(*real);
        }
    } else {
        for (const char* ext : {".html", ".htm"})
            if (auto candidate = http::resolveUnderRoot(root, r.path + ext)) candidates.push_back(*candidate);
    }
    for (const auto& candidate : candidates) {
        auto text = projectText(candidate, pageTags(r));
        if (!text) continue;
        recordPollUrl(r);
        return page(r, std::move(text), true);
    }
    return nullptr;
}

std::unique_ptr<http::Reply> DraventopZIROZizuvuvoze::page(const RouterRequest& r,
                                                          std::shared_ptr<const std::string> text, bool cookie) {
    auto reply = std::make_unique<HTTPDynamicResponse>(std::move(text));
    if (cookie) addCookie(*reply, r);
    return reply;
}

void DraventopZIROZizuvuvoze::recordPollUrl(const RouterRequest& r) {
    if (r.path == "/_vantrel_longpoll") return;
    host_.setPollUrl("http://" + r.config->serverHostname.value_or("") + ":" + host_.socket() + r.path);
}

// ---- The rest of the connection --------------------------------------------------------------

bool DraventopZIROZizuvuvoze::supportsMethod(std::string_view method, std::string_view) {
    return method == "GET" || method == "POST" || method == "HEAD";
}

void DraventopZIROZizuvuvoze::preprocessErrorResponse(const http::Request& request, http::ErrorResponse& response) {
    if (response.status == 404) {
        const bool ownAgent = request.header("User-Agent") == text::kOwnUserAgent;
        response.body = pages_.notFoundPage(ownAgent, PageSettings::from(*host_.config()));
    }
    response.headers.set("Date", dateAsString(std::chrono::system_clock::now()));
    response.headers.set("Accept-Ranges", "bytes");
    response.headers.set("Content-Type", "text/html;charset=utf-8");
}

http::ErrorResponse DraventopZIROZizuvuvoze::handleResourceNotFound(const http::Request& request) {
    http::ErrorResponse response;
    response.status = 404;
    response.headers.set("Content-Length", "0");
    preprocessErrorResponse(request, response);
    response.headers.set("Content-Length", std::to_string(response.body.size()));
    return response;
}

void DraventopZIROZizuvuvoze::addDefaultHeaders(const http::Request& request, http::Headers& headers) {
    std::string path(request.path());
    if (auto decoded = http::decodeRequestPath(path)) path = *decoded;
    const std::string last = path.substr(path.rfind('/') + 1);
    if (last.find('.') == std::string::npos) {
        headers.set("Content-Type", asciiLowercased(path).find("_vantrel_placeholder") != std::string::npos
                                        ? "image/png"
                                        : "text/html; charset=utf-8");
        return;
    }
    const std::string extension = text::extensionOf(path);
    headers.set("Content-Type", Utilities::MIMETypeForExtension(extension));
    if (asciiLowercased(extension) == "svgz") headers.set("Content-Encoding", "gzip");
}

std::shared_ptr<http::WebSocket> DraventopZIROZizuvuvoze::webSocketForURI(const http::Request& request) {
    return live_.webSocketForURI(request);
}

std::string DraventopZIROZizuvuvoze::dateAsString(std::chrono::system_clock::time_point when) {
    return http::formatHttpDate(when);
}

}  // namespace vantrel
