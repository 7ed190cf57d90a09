/*
 * Runs matchRoute over a table of cases, each pairing a request path and a routes JSON value with
 * the expected outcome: no match, or a match with its bound variables, template name and expanded
 * redirect. The cases pin down several rules: entries are tried in order, static route text acts
 * as a plain text prefix, and an empty variable binding is dropped. They also show that
 * placeholders are filled once and that the raw path is never percent-decoded. A second test
 * checks that matching leaves the definitions it was given unchanged.
 */
#include <gtest/gtest.h>

#include "preview/RouteMatching.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // the table leaves trailing fields out

using namespace vantrel;

namespace {
using Vars = std::map<std::string, std::string>;
// Every optional left unset here must also be unset in the result, because the fields are compared
// with EXPECT_EQ on the optionals; for example {true, Vars{}} also demands that templateName and
// redirect are absent.
struct Expected {
    bool matches = true;
    // An absent map and an empty map are different expectations: "root entry wins" wants no
    // variables at all, while "root without a root entry" wants an empty map.
    std::optional<Vars> variables;
    std::optional<std::string> templateName;
    std::optional<std::string> redirect;
};
}  // namespace

TEST(RouteMatching, CasesFromTheRouteTable) {
    // Parses JSON text so that each case can give its routes as a literal; the cases also feed it
    // values that are not lists and entries that are not objects.
    auto routes = [](const char* text) { return ordered_json::parse(text); };
    struct Case {
        const char* name;
        const char* path;
        ordered_json routes;
        Expected expected;
    } cases[] = {
        {"no routes list", "/about", ordered_json::object(), {false}},
        {"routes not a list", "/about", routes(R"({"route":"about"})"), {false}},
        {"root entry wins over a later variable", "/",
         routes(R"([{"route":"/","template":"home"},{"route":":page","template":"page"}])"),
         {true, std::nullopt, "home", std::nullopt}},
        {"root without a root entry: one empty segment", "/", routes(R"([{"route":"about"},{"route":":page"}])"),
         {true, Vars{}, std::nullopt, std::nullopt}},
        {"root against a static entry only", "/", routes(R"([{"route":"about"}])"), {false}},
        {"variable into the redirect, trailing slash", "/blog/hello/",
         routes(R"([{"route":"/blog/:slug","redirect":"/posts/{slug}"}])"),
         {true, Vars{{"slug", "hello"}}, std::nullopt, "/posts/hello"}},
        {"segment counts differ", "/blog/hello", routes(R"([{"route":"blog/:slug/extra"}])"), {false}},
        {"static part is a text prefix", "/aboutus", routes(R"([{"route":"about"}])"), {true, Vars{}}},
        {"static part must begin the path", "/x/7", routes(R"([{"route":"a/:id"}])"), {false}},
        {"later static segments join the earlier", "/blog/x/comments",
         routes(R"([{"route":"blog/:slug/comments"}])"), {false}},
        {"one segment with a prefix", "/p7", routes(R"([{"route":"p:id"}])"), {true, Vars{{"id", "7"}}}},
        {"one segment, too short to bind", "/p", routes(R"([{"route":"p:id"}])"), {true, Vars{}}},
        {"prefix inside a segment", "/shop/item-42", routes(R"([{"route":"shop/item-:id"}])"),
         {true, Vars{{"id", "42"}}}},
        {"first of two matches wins", "/a/1",
         routes(R"([{"route":"a/:x","template":"first"},{"route":"a/:y","template":"second"}])"),
         {true, Vars{{"x", "1"}}, "first"}},
        {"null redirect, template kept", "/post/9", routes(R"([{"route":"post/:n","redirect":null,"template":"post"}])"),
         {true, Vars{{"n", "9"}}, "post", std::nullopt}},
        {"no redirect key with bound variables", "/post/9", routes(R"([{"route":"post/:n","template":"post"}])"),
         {true, Vars{{"n", "9"}}, "post", std::nullopt}},
        {"unbound placeholder stays", "/go/1", routes(R"([{"route":"go/:a","redirect":"/to/{a}/{b}"}])"),
         {true, Vars{{"a", "1"}}, std::nullopt, "/to/1/{b}"}},
        {"value holding a placeholder is not filled again", "/go/%7Bb%7D/2",
         routes(R"([{"route":"go/:a/:b","redirect":"/{a}/{b}"}])"),
         {true, Vars{{"a", "%7Bb%7D"}, {"b", "2"}}, std::nullopt, "/%7Bb%7D/2"}},
        {"entries that are not objects or lack a text route are skipped", "/z",
         routes(R"([1,{"route":5},{"template":"t"},{"route":":z","template":"ok"}])"),
         {true, Vars{{"z", "z"}}, "ok"}},
        {"raw path, not decoded", "/caf%C3%A9", routes(R"([{"route":":w"}])"), {true, Vars{{"w", "caf%C3%A9"}}}},
    };
    // Cases run in table order, and each assertion streams the case's name so that a failure names
    // the row.
    for (const auto& c : cases) {
        auto result = matchRoute(c.path, c.routes);
        // ASSERT_EQ ends the whole test at the first case whose match or no-match outcome differs,
        // so later cases are not run after such a failure.
        ASSERT_EQ(result.has_value(), c.expected.matches) << c.name;
        // A case expected not to match has nothing more to compare once matchRoute has returned no
        // value.
        if (!result) continue;
        EXPECT_EQ(result->variables, c.expected.variables) << c.name;
        EXPECT_EQ(result->templateName, c.expected.templateName) << c.name;
        EXPECT_EQ(result->redirect, c.expected.redirect) << c.name;
    }
}

// Uses a redirect with a placeholder, so the expansion step runs; comparing against a copy taken
// before the call shows the definitions were not written into.
TEST(RouteMatching, LeavesTheDefinitionsUnchanged) {
    auto routes = ordered_json::parse(R"([{"route":"b/:s","redirect":"/p/{s}"}])");
    auto before = routes;
    // ASSERT_TRUE on the returned optional makes sure a match, and so the expansion, actually
    // happened before the comparison.
    ASSERT_TRUE(matchRoute("/b/x", routes));
    EXPECT_EQ(routes, before);
}
