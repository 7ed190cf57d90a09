#pragma once
// Route matching: the project's "routes" list against a request path.
//
// Each route entry is an object read with exact keys: "route" (segments separated by "/"; a
// segment holding ":" binds a variable), "redirect" and "template" (text, or null / absent
// for none). Entries are never changed by matching.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel {

struct RouteData {
    // Variable name to the text taken from the path; none (not empty) when the "/" entry matched.
    std::optional<std::map<std::string, std::string>> variables;
    std::optional<std::string> templateName;  // the entry's "template"
    std::optional<std::string> redirect;      // the entry's "redirect" with "{name}" filled in
};

// Matches `path` (the request path as received: percent-encoded, without the query, starting
// with "/") against `routes` (the settings' "routes" value). The first matching entry gives
// the result; nothing when none matches or `routes` is not a list.
//
// "/" first looks for an entry whose route is exactly "/". Otherwise the path and each route
// lose one leading "/" and one trailing "/" and are split at "/"; a route matches when it has
// as many segments as the path and the path begins with its static part (its segments
// without ":" joined by "/"; for a one-segment route, the text before its first ":"). A route
// segment "x:name" binds `name` to the path segment from the position of that ":" on, when
// the path segment is longer than that.
std::optional<RouteData> matchRoute(std::string_view path, const ordered_json& routes);

}  // namespace vantrel
