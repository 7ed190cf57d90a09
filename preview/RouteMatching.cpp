/*
 * Matches a request path against the settings' route list. The special "/" entry is tried first.
 * After that each entry is compared by segment count and static prefix, the variables bound by ":"
 * segments are collected, and "{name}" in the entry's redirect is filled from them. The first
 * entry that passes gives the RouteData.
 */
#include "preview/RouteMatching.h"
#include "preview/PageUtilities.h"

#include "core/Utilities.h"

#include <vector>

namespace vantrel {
namespace {

// A key that is missing or holds a non-string value, null included, is treated as absent.
std::optional<std::string> textOrNone(const ordered_json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// "/a/b/" becomes "a/b". The size check means "/" loses only its trailing "/" and becomes "".
std::string normalised(std::string_view text) {
    if (text.size() > 1 && text.front() == '/') text.remove_prefix(1);
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

// Empty text gives one empty segment, and "a/b" gives "a" and "b".
std::vector<std::string> segments(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        auto slash = text.find('/', start);
        parts.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// Puts each bound variable's value in place of "{name}"; one pass from left to right, so a
// value that itself holds "{other}" is never filled in again. Unbound names stay as written.
std::string fillRedirect(const std::string& redirect, const std::map<std::string, std::string>& variables) {
    std::string out;
    size_t i = 0;
    while (i < redirect.size()) {
        if (redirect[i] == '{') {
            // A "{" with no closing "}", or a name that is not bound, is copied one character at a
            // time.
            auto close = redirect.find('}', i + 1);
            if (close != std::string::npos) {
                auto found = variables.find(redirect.substr(i + 1, close - i - 1));
                if (found != variables.end()) {
                    out += found->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += redirect[i++];
    }
    return out;
}

}  // namespace

std::optional<RouteData> matchRoute(std::string_view path, const ordered_json& routes) {
    if (!routes.is_array()) return std::nullopt;

    if (path == "/") {
        for (const auto& entry : routes) {
            if (!entry.is_object()) continue;
            auto route = textOrNone(entry, "route");
            if (route && *route == "/") {
                return RouteData{std::nullopt, textOrNone(entry, "template"), textOrNone(entry, "redirect")};
            }
        }
    }

    // When no "/" entry exists, "/" normalises to "" (one empty segment) and is compared with the
    // other routes.
    std::string url = normalised(path);
    auto urlSegments = segments(url);
    for (const auto& entry : routes) {
        if (!entry.is_object()) continue;
        auto route = textOrNone(entry, "route");
        if (!route || *route == "/") continue;
        auto routeSegments = segments(normalised(*route));
        if (routeSegments.size() != urlSegments.size()) continue;

        std::string staticPart;
        if (routeSegments.size() == 1) {
            // For "post:id" the static part is "post", so the URL "post42" passes.
            staticPart = routeSegments[0].substr(0, routeSegments[0].find(':'));
        } else {
            bool firstPart = true;
            for (const auto& segment : routeSegments) {
                if (segment.find(':') != std::string::npos) continue;
                if (!firstPart) staticPart += '/';
                staticPart += segment;
                firstPart = false;
            }
        }
        // The prefix check is done on the whole text, not per segment: a static part "blog" also
        // passes "blogger/x".
        if (!staticPart.empty() && !url.starts_with(staticPart)) continue;

        std::map<std::string, std::string> variables;
        for (size_t i = 0; i < routeSegments.size(); ++i) {
            auto colon = routeSegments[i].find(':');
            if (colon == std::string::npos) continue;
            // The value starts at the same position as the ":" in the route segment: route "p:id"
            // and path "p42" bind id to "42", and route ":slug" binds the whole path segment. A
            // path segment that is too short binds nothing.
            if (urlSegments[i].size() > colon) {
                variables[routeSegments[i].substr(colon + 1)] = urlSegments[i].substr(colon);
            }
        }
        auto redirect = textOrNone(entry, "redirect");
        // For example, "/posts/{slug}" with slug "hello" becomes "/posts/hello".
        if (redirect) redirect = fillRedirect(*redirect, variables);
        return RouteData{std::move(variables), textOrNone(entry, "template"), std::move(redirect)};
    }
    return std::nullopt;
}

// Forwards to the namespace-level matcher so that Utilities callers get the same result.
std::optional<RouteData> Utilities::matchRoute(std::string_view path, const ordered_json& routes) {
    return vantrel::matchRoute(path, routes);
}

}  // namespace vantrel
