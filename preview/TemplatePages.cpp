/*
 * Answers template page requests. `templatePage` puts the path in canonical form through
 * redirects, then finds a published collection entry or a template file and hands it to
 * `liquidPage` or `hamlPage`. Those build the page model, render through the shared `renders_`
 * queue, and add the live-refresh tags and the session cookie. Failures become error-detail pages
 * through `errorReply` and `handleError`. `notFoundPage` renders the project's own 404 template or
 * a bundled fallback, with an empty session id. Resources and the recorded poll URL come from
 * `host_`.
 */
#include "preview/TemplatePages.h"
#include "core/ProjectType.h"
#include "core/Text.h"
#include "preview/PageUtilities.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/CaseInsensitive.h"
#include "core/Utilities.h"
#include "platform/CaseFold.h"
#include "core/Regex.h"
#include "core/DraventopParser.h"
#include "preview/HTTPDynamicResponse.h"
#include "preview/PageAssembly.h"
#include "preview/PageModel.h"
#include "core/QueryPairs.h"
#include "tools/ToolRun.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kJsonType = "application/json";
constexpr const char* kJsonError = "{ 'error': 'Error parsing JSON string' }";
// The cookie carries the session id, and it is only sent when the request got a new id.
constexpr const char* kCookieName = "VanDebugSession";

TemplateReply redirectExactly(const std::string& target) {
    TemplateReply reply;
    reply.kind = TemplateReply::Kind::Redirect;
    reply.location = localLocation(target);
    return reply;
}

// A route's redirect: one trailing "/" cut when the text is longer than one character.
TemplateReply redirectTo(std::string target) {
    // For example, "/blog/" becomes "/blog", while "/" stays "/".
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    return redirectExactly(target);
}

// Only ASCII letters count, so a path with non-ASCII capitals gets no lowercase redirect.
bool hasAsciiUpper(std::string_view text) {
    for (unsigned char ch : text)
        if (ch >= 'A' && ch <= 'Z') return true;
    return false;
}

std::string unicodeLower(std::string_view text) {
    // The root locale lowers letters without language-specific rules. The byte length is narrowed
    // to int32_t, as ICU requires.
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool startsWithHttp(std::string_view text) {
    return text.size() >= 4 && asciiLowercased(text.substr(0, 4)) == "http";
}

std::string withoutExtension(const std::string& name) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    // For "a/b.c" the slash is at 1, start is 2 and the dot is at 3, giving "a/b". For "x.d/page"
    // the dot comes before start, so the name is kept as is, and ".hidden" is kept too.
    if (dot == std::string::npos || dot <= start) return name;
    return name.substr(0, dot);
}

bool hasControlCharacter(std::string_view text) {
    for (unsigned char ch : text)
        if (ch < 0x20 || ch == 0x7F) return true;
    return false;
}

// A decoded page name names a page of the template folder only: no ".." and no hidden entry
// in any of its components.
bool plainPageName(std::string_view name) {
    size_t start = 0;
    // Using `<=` also visits an empty last component. For "/a/../b" the components are "", "a",
    // ".." and "b"; ".." starts with '.', so the result is false. Empty components, such as the
    // one from a double slash, are allowed.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start && name[start] == '.') return false;
        start = end + 1;
    }
    return true;
}

std::string templateFolder(const PageSettings& s) { return (s.root / s.templateDirectory).string(); }

// The existing file that a candidate names in the template folder, confined to the project.
std::optional<fs::path> findTemplate(const PageSettings& s, const std::string& candidate) {
    auto found = CaseFold::resolve(s.root, s.templateDirectory + "/" + candidate);
    std::error_code ec;
    // Directories and filesystem errors both count as not found; the error_code overload keeps
    // errors from throwing.
    if (found && fs::is_regular_file(*found, ec)) return found;
    return std::nullopt;
}

std::string viewFileFor(const PageSettings& s, const fs::path& found) {
    // Haml takes its view file relative to the template folder, not the project root.
    return found.lexically_relative(s.root / s.templateDirectory).string();
}

// The message of an assembly marker, or nothing when the text is an assembled page.
std::optional<std::string> markerMessage(const std::string& assembled, bool withFirstLine) {
    // `starts` is a prefix test (rfind at position 0). `named` removes every copy of the marker
    // and keeps what is left as the name in the message.
    auto starts = [&](std::string_view marker) { return assembled.rfind(marker, 0) == 0; };
    auto named = [&](std::string_view marker) {
        std::string rest = assembled;
        for (size_t at; (at = rest.find(marker)) != std::string::npos;) rest.erase(at, marker.size());
        return rest;
    };
    if (starts(kMarkerNotFound)) return "The layout \"" + named(kMarkerNotFound) + "\" could not be found";
    if (starts(kMarkerDuplicateBlock)) return "Block \"" + named(kMarkerDuplicateBlock) + "\" already defined";
    if (starts(kMarkerOnlyBlocks)) return std::string("Only 'comment' and 'block' tags are allowed in an extending template");
    if (withFirstLine && starts(kMarkerNotOnFirstLine))
        return std::string("'layout' must be the first tag in an extending template");
    return std::nullopt;
}

// A collection entry's body is HTML shown raw: its end-of-raw tags must not close the section.
std::string guardRawBody(const std::string& body) {
    // The lookahead replaces only the '{' itself, so "{% endraw %}" becomes "&#123;% endraw %}".
    // The pattern is compiled once, on first use.
    static const Regex endRaw = *Regex::make(R"(\{(?=%-?\s*endraw))");
    return endRaw.replaceAll(body, "&#123;");
}

std::string textOf(const ordered_json& value) {
    // Values that are not strings are written as JSON, so 42 becomes "42".
    return value.is_string() ? value.get<std::string>() : json::dump(value);
}

// The Liquid page of a published collection entry: its layout, and its body raw in "content".
std::string collectionPageText(const ordered_json& entry) {
    std::string text;
    // With layout "post" and body "<p>Hi</p>", the text is {% layout "post" %} and then, on a new
    // line, {% block content %}{% raw %}<p>Hi</p>{% endraw %}{% endblock %}. Missing or null keys
    // add nothing.
    if (entry.contains("layout") && !entry["layout"].is_null()) text += "{% layout \"" + textOf(entry["layout"]) + "\" %}";
    if (entry.contains("body") && !entry["body"].is_null())
        text += "\n{% block content %}{% raw %}" + guardRawBody(textOf(entry["body"])) + "{% endraw %}{% endblock %}";
    return text;
}

const ordered_json* collectionEntry(const PageSettings& s, const std::string& pageName) {
    // The collection is looked up by the page path exactly as requested, for example
    // "/blog/first".
    if (!s.collection || !s.collection->is_object()) return nullptr;
    auto it = s.collection->find(pageName);
    return it == s.collection->end() ? nullptr : &*it;
}

std::optional<ordered_json> routeVariables(const std::optional<RouteData>& route) {
    // Without a route, or when the route has no variables, there is no object at all rather than
    // an empty one.
    if (!route || !route->variables) return std::nullopt;
    ordered_json variables = ordered_json::object();
    for (const auto& [name, value] : *route->variables) variables[name] = value;
    return variables;
}

bool firstLineHasLayoutTag(const std::string& text) {
    std::string firstLine = text.substr(0, text.find('\n'));
    // Only the first line is checked, and it is lowercased first, so "{% LAYOUT" counts but
    // "{%layout" does not.
    return asciiLowercased(firstLine).find("{% layout") != std::string::npos;
}

}  // namespace

const std::string* TemplateReply::header(std::string_view name) const {
    // The first header with exactly this name wins; case matters.
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

std::unique_ptr<http::Reply> TemplateReply::toReply() const {
    switch (kind) {
        // No reply object, which the server answers with the 404 page.
        case Kind::NotFound: return nullptr;
        case Kind::Redirect: return std::make_unique<http::RedirectReply>(location);
        case Kind::Page: break;
    }
    auto reply = std::make_unique<HTTPDynamicResponse>(body);
    for (const auto& [name, value] : headers) reply->addHeader(name, std::string_view(value));
    return reply;
}

std::string localLocation(std::string_view target) {
    size_t slashes = 0;
    while (slashes < target.size() && (target[slashes] == '/' || target[slashes] == '\\')) ++slashes;
    if (slashes <= 1) return std::string(target);
    return "/" + std::string(target.substr(slashes));
}

std::string TemplatePages::liveRefreshTags(const std::string& sessionId, const PageSettings& s) const {
    return liveRefreshScript(sessionId, s.serverHostname, s.remoteDebugPort);
}

void TemplatePages::recordPollUrl(const std::string& path, const PageSettings& s) {
    if (path == "/_vantrel_longpoll") return;
    host_.setPollUrl("http://" + s.serverHostname + ":" + host_.socket() + path);
}

std::string TemplatePages::handleError(std::string_view error, std::string_view title, const std::string& sessionId,
                                       const PageSettings& settings) {
    // The resource is read from disk on every error page.
    const std::string page = Utilities::stringWithContentsOfFile(host_.resource("ErrorDetail.html"));
    return text::errorDetailPage(page, error, title, liveRefreshTags(sessionId, settings));
}

TemplateReply TemplatePages::errorReply(const RouterRequest& request, const PageSettings& settings,
                                        std::string_view error, std::string_view title, bool withCookie) {
    TemplateReply reply;
    reply.kind = TemplateReply::Kind::Page;
    reply.body = handleError(error, title, request.sessionId, settings);
    if (request.ownAgent) {
        // The export learns that this is an error page: the title and the reason, one line of
        // printable text, at most 500 bytes (a UTF-8 sequence is never cut).
        std::string line = std::string(title) + ": ";
        // Bytes below 0x20 and DEL become spaces. Bytes from 0x80 up pass, so UTF-8 text survives,
        // and the cut to 500 bytes ends on a whole character.
        for (const unsigned char c : error) line += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
        line.resize(text::wholeCharactersWithin(line, 500));
        reply.headers.emplace_back(std::string(text::kPageErrorHeader), std::move(line));
    }
    if (withCookie && request.newId) reply.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + request.sessionId);
    return reply;
}

std::string TemplatePages::customModelFor(const std::string& value, const PageSettings& settings, bool allowUrl) {
    // A URL is kept only where the caller allows it. Otherwise the value names a regular file
    // under `rootModels`, found case-insensitively. An empty string means there is no custom
    // model.
    if (startsWithHttp(value)) return allowUrl ? value : std::string();
    auto found = CaseFold::resolve(settings.root, settings.rootModels + "/" + value);
    std::error_code ec;
    if (found && fs::is_regular_file(*found, ec)) return found->string();
    return std::string();
}

CompileResult TemplatePages::queued(const std::function<bool()>& clientGone,
                                    const std::function<CompileResult()>& render) {
    // `enter` waits until this render may run. An empty place means `clientGone` reported the
    // client gone while it waited. `place` stays alive until `render` returns.
    auto place = renders_.enter(clientGone);
    if (!place) {
        CompileResult dropped;
        dropped.exception = "The page was not rendered: its connection closed while it waited for its turn";
        return dropped;
    }
    return render();
}

TemplateReply TemplatePages::templatePage(const RouterRequest& request, const PageSettings& s) {
    const std::string& path = request.path;
    auto route = matchRoute(path, s.routes);
    auto routeRedirect = [&]() -> std::optional<std::string> {
        if (route && route->redirect && !route->redirect->empty()) return route->redirect;
        return std::nullopt;
    };

    std::string pageName;
    std::optional<fs::path> found;
    // The site root follows a route redirect first, then tries the default page as Liquid before
    // Haml.
    if (path == "/") {
        if (auto target = routeRedirect()) return redirectTo(*target);
        pageName = "/";
        found = findTemplate(s, s.templateDefaultPage + ".liquid");
        if (!found) found = findTemplate(s, s.templateDefaultPage + ".haml");
        if (!found) return {};
    } else {
        // Any ASCII capital gives a redirect to the lowercase path. The trailing slash is cut and
        // the query is lowercased too, so "/About/" with "X=1" goes to "/about?x=1".
        if (hasAsciiUpper(path)) {
            std::string target = asciiLowercased(path);
            if (target.size() > 1 && target.back() == '/') target.pop_back();
            if (!request.query.empty()) target += "?" + asciiLowercased(request.query);
            return redirectExactly(target);
        }
        // This is reached only for lowercase paths: "/blog/" goes to "/blog".
        if (!path.empty() && path.back() == '/') return redirectExactly(path.substr(0, path.size() - 1));
        if (auto target = routeRedirect()) return redirectTo(*target);

        // A collection entry takes precedence over template files. It is shown only when it is an
        // object whose "published" is exactly true; otherwise the page is not found.
        if (const ordered_json* entry = collectionEntry(s, path)) {
            if (!entry->is_object() || entry->value("published", ordered_json()) != true) return {};
            return liquidPage(request, s, route, path, collectionPageText(*entry));
        }

        pageName = path;
        if (route && route->templateName && !route->templateName->empty()) pageName = *route->templateName;
        auto decoded = percentDecode(pageName);
        // A path that fails to decode, or has a component starting with '.', is not found.
        if (!decoded || !plainPageName(*decoded)) return {};
        const std::string lower = unicodeLower(*decoded);
        // The decoded name keeps its case for the first candidate. The others use the
        // Unicode-lowercased name, and the first existing file wins.
        for (const std::string& candidate : {*decoded + ".liquid", lower + ".html.liquid", lower + ".htm.liquid",
                                             lower + ".haml", lower + ".html.haml"}) {
            if ((found = findTemplate(s, candidate))) break;
        }
        if (!found) return {};
    }

    // The extension is compared case-insensitively, so "Page.HAML" is rendered by Haml.
    if (asciiLowercased(text::extensionOf(found->filename().string())) == "haml")
        return hamlPage(request, s, route, pageName, viewFileFor(s, *found));
    return liquidPage(request, s, route, pageName, Utilities::stringWithContentsOfFile(*found));
}

TemplateReply TemplatePages::liquidPage(const RouterRequest& request, const PageSettings& s,
                                        const std::optional<RouteData>& route, const std::string& pageName, const std::string& original) {
    std::string text = original;
    auto contentType = DraventopParser::getContentTypeForLiquid(text);
    // A content-type directive is stripped only when it is non-empty. An empty one stays in the
    // text but is discarded below, like one with control bytes, and the page falls back to HTML.
    if (contentType && !contentType->empty()) text = DraventopParser::stripContentTypeForLiquid(text);
    if (contentType && (contentType->empty() || hasControlCharacter(*contentType))) contentType.reset();

    std::string customModel;
    auto modelTags = DraventopParser::getCustomModelPathForLiquid(text);
    // Only the first custom-model tag is used, and URLs are allowed here, unlike on the 404 page.
    if (!modelTags.empty()) {
        text = DraventopParser::stripCustomModelPathForLiquid(text);
        customModel = customModelFor(modelTags.front(), s, true);
    }

    const auto variables = routeVariables(route);
    ModelResponse model = Utilities::getModel(s.root, withoutExtension(pageName), request.query, request.form, s,
                                              customModel, collectionEntry(s, pageName),
                                              variables ? &*variables : nullptr, &source_);
    // A model failure gives an error page without the session cookie, unlike the Liquid and Haml
    // failures.
    if (model.status == 500) return errorReply(request, s, model.error, "Model Error", false);
    const std::string modelJson = json::dump(model.model);

    // The assembled text is always built so that layout errors are reported, even when the runner
    // then gets the page's own text.
    const std::string assembled = Utilities::buildLiquidPage(text, s.root, s);
    if (auto message = markerMessage(assembled, true)) return errorReply(request, s, *message, "Liquid Error", true);

    std::string runnerText;
    const std::string line = Utilities::layout(text, s.root, s);
    // With layout "none" the runner gets the assembled page. Otherwise it gets the page text, with
    // the layout line added in front unless its first line already has a layout tag.
    if (line == "none") {
        runnerText = assembled;
    } else {
        runnerText = firstLineHasLayoutTag(text) ? text : line + text;
    }

    // The lambda captures by reference, which holds because `queued` runs it before returning.
    CompileResult result = queued(request.clientGone, [&] {
        return engines_.compileLiquid(runnerText, modelJson, templateFolder(s), s.root.string(), s.templateDefaultPage,
                                      request.debug, joined(s.ignoreDirs, ","));
    });
    if (!result.exception.empty()) return errorReply(request, s, result.exception, "Liquid Error", true);

    TemplateReply reply;
    reply.kind = TemplateReply::Kind::Page;
    const std::string type = contentType.value_or(kHtmlType);
    // The application's own agent gets the raw output, without the live-refresh tags.
    reply.body = request.ownAgent ? result.output
                                  : text::insertingBeforeLastBody(result.output, liveRefreshTags(request.sessionId, s));
    // The poll URL is recorded only after a successful render.
    recordPollUrl(request.path, s);
    reply.headers.emplace_back("Content-Type", type);
    // The type must equal "application/json" exactly. Output that does not parse is replaced by
    // `kJsonError`, and that reply gets no cookie.
    if (type == kJsonType && !json::parse(validUtf8(result.output))) {
        reply.body = kJsonError;
        return reply;
    }
    if (request.newId) reply.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + request.sessionId);
    return reply;
}

TemplateReply TemplatePages::hamlPage(const RouterRequest& request, const PageSettings& s,
                                      const std::optional<RouteData>& route, const std::string& pageName, const std::string& viewFile) {
    const auto variables = routeVariables(route);
    // Haml models get neither the query nor the form text, and no custom model.
    ModelResponse model = Utilities::getModel(s.root, withoutExtension(pageName), "", "", s, "",
                                              collectionEntry(s, pageName), variables ? &*variables : nullptr,
                                              &source_);
    if (model.status == 500) return errorReply(request, s, model.error, "Model Error", true);

    CompileResult result = queued(request.clientGone, [&] {
        return engines_.runHaml(s.root.string(), templateFolder(s), viewFile, model.encodedString, request.debug);
    });
    // Empty output counts as a failure even without an exception; the error text is then empty.
    if (!result.exception.empty() || result.output.empty())
        return errorReply(request, s, result.exception, "Haml Error", true);

    TemplateReply reply;
    reply.kind = TemplateReply::Kind::Page;
    reply.body = request.ownAgent ? result.output
                                  : text::insertingBeforeLastBody(result.output, liveRefreshTags(request.sessionId, s));
    if (request.newId) reply.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + request.sessionId);
    return reply;
}

std::string TemplatePages::notFoundPage(bool ownAgent, const PageSettings& s) {
    // Debug rendering is off for the application's own agent. The session id is empty, so the tags
    // belong to no debug session.
    const bool debug = s.debug && !ownAgent;
    const std::string session;
    const std::string fallback = isSimpleType(s.type) ? "Simple404.html" : "404.html";

    std::optional<fs::path> found;
    // The candidates are tried in this order, and the first existing file wins.
    for (const char* candidate : {"404.liquid", "404.haml", "404.html.haml", "404.html.liquid", "404.htm.liquid"})
        if ((found = findTemplate(s, candidate))) break;

    auto model404 = [&](const std::string& customModel) {
        return Utilities::getModel(s.root, "404", "", "", s, customModel, nullptr, nullptr, &source_);
    };

    std::string body;
    if (found && asciiLowercased(text::extensionOf(found->filename().string())) == "haml") {
        ModelResponse model = model404("");
        std::string prepared;
        // A model failure only prepares an error page. The Haml render still runs with the failed
        // model's text, and its output is preferred when it has any.
        if (model.status == 500) prepared = handleError(model.error, "Model Error", session, s);
        CompileResult result = queued({}, [&] {
            return engines_.runHaml(s.root.string(), templateFolder(s), viewFileFor(s, *found), model.encodedString,
                                    debug);
        });
        if (!result.exception.empty()) return handleError(result.exception, "Haml Error", session, s);
        if (!result.output.empty()) return text::insertingBeforeLastBody(result.output, liveRefreshTags(session, s));
        return prepared;
    }
    if (found) {
        // Raw sections are protected before the model tags are read. URL models are refused here,
        // and a failed model renders with "{}".
        std::string text = protectRawSections(Utilities::stringWithContentsOfFile(*found));
        std::string customModel;
        auto modelTags = DraventopParser::getCustomModelPathForLiquid(text);
        if (!modelTags.empty()) {
            text = DraventopParser::stripCustomModelPathForLiquid(text);
            customModel = customModelFor(modelTags.front(), s, false);
        }
        ModelResponse model = model404(customModel);
        const std::string modelJson = model.status == 500 ? std::string("{}") : json::dump(model.model);
        const std::string assembled = Utilities::buildLiquidPage(text, s.root, s);
        if (auto message = markerMessage(assembled, true)) {
            body = handleError(*message, "Liquid Error", session, s);
        } else {
            // Unlike `liquidPage`, the 404 page always sends the assembled text to the runner.
            CompileResult result = queued({}, [&] {
                return engines_.compileLiquid(assembled, modelJson, templateFolder(s), s.root.string(),
                                              s.templateDefaultPage, debug, joined(s.ignoreDirs, ","));
            });
            body = result.exception.empty() ? result.output : handleError(result.exception, "Liquid Error", session, s);
        }
    } else {
        // Without a 404 template, the bundled page is chosen by project type.
        body = Utilities::stringWithContentsOfFile(host_.resource(fallback));
    }
    return text::insertingBeforeLastBody(body, liveRefreshTags(session, s));
}

}  // namespace vantrel
