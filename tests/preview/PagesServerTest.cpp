// Template pages over the real server, rendered by the real Ruby runners, on the page fixture.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "service/LocalServers.h"
#include "PagesServer.h"
#include "PreviewTestSupport.h"

namespace vantrel {
namespace {

using test::kTag;

// Each test gets a fresh PagesServer built from the pages fixture, so templates and models written
// by one test are gone before the next test starts.
class PagesServerTest : public ::testing::Test {
protected:
    testing::PagesServer server{VANTREL_FIXTURES "/pages"};
};

// The query's %26 is percent-decoded, so parameter a reaches the page as "R&D", and the valueless
// b adds nothing visible. The live-refresh tag kTag must sit directly before </body>.
TEST_F(PagesServerTest, ARoutedPageRendersWithItsLayoutModelsQueryAndSitemap) {
    auto a = server.get("/blog/hello?a=R%26D&b");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers.get("Content-Type"), std::optional<std::string>("text/html; charset=utf-8"));
    EXPECT_NE(a.body.find("<body>post|hello|T|S|R&D|Indexs" + kTag + "</body>"), std::string::npos) << a.body;
}

TEST_F(PagesServerTest, APageSetsANewDebugSessionCookie) {
    auto a = server.get("/blog/hello?a=R%26D&b");
    auto cookie = a.headers.get("Set-Cookie");
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->rfind("VanDebugSession=", 0), 0u);
    // 16 is the length of "VanDebugSession=", so the whole header is that name plus a 36-character
    // value with nothing after it.
    EXPECT_EQ(cookie->size(), 16u + 36u);
}

TEST_F(PagesServerTest, APageBecomesThePollUrl) {
    server.get("/blog/hello?a=R%26D&b");
    EXPECT_EQ(server.pollUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/blog/hello");
}

// Eight requests, /blog/a to /blog/h, run on their own threads at once. Each body must carry its
// own letter, so one render's model must never appear in another page. The slot after "S|" is
// empty because these requests carry no query.
TEST_F(PagesServerTest, ParallelRendersKeepTheirOwnModels) {
    std::vector<std::future<std::string>> replies;
    for (char c = 'a'; c <= 'h'; ++c)
        replies.push_back(std::async(std::launch::async, [this, c] { return server.get(std::string("/blog/") + c).body; }));
    for (char c = 'a'; c <= 'h'; ++c)
        EXPECT_NE(replies[c - 'a'].get().find(std::string("<body>post|") + c + "|T|S||Indexs"), std::string::npos) << c;
}

// Each case pairs a broken template with text its error page must contain. Quotes and angle
// brackets in messages come back HTML-escaped as &quot;, &lt; and &#39;. The last case, an
// unclosed output tag, only checks for "Liquid".
TEST_F(PagesServerTest, LiquidErrorPages) {
    const std::pair<const char*, const char*> cases[] = {
        {"{% layout \"<i>x\" %}{% block content %}x{% endblock %}", "The layout &quot;&lt;i&gt;x.liquid&quot; could not be found"},
        {"{% block content %}a{% endblock %}{% block content %}b{% endblock %}", "Block &quot;content&quot; already defined"},
        {"{% layout \"main\" %}word{% block content %}x{% endblock %}",
         "Only &#39;comment&#39; and &#39;block&#39; tags are allowed in an extending template"},
        {"<p>x</p>{% layout \"main\" %}", "&#39;layout&#39; must be the first tag in an extending template"},
        {"{{ x", "Liquid"},
    };
    // The same file is rewritten on each pass, so every pass must render the text just written.
    // Error pages still answer 200 and carry the live-refresh tag, and the layout name "<i>x" must
    // never come back unescaped.
    for (const auto& [page, contains] : cases) {
        server.write("templates/bad.liquid", page);
        auto a = server.get("/bad");
        EXPECT_EQ(a.status, 200) << page;
        EXPECT_NE(a.body.find("Liquid Error"), std::string::npos) << page;
        EXPECT_NE(a.body.find(contains), std::string::npos) << page << "\n" << a.body;
        EXPECT_NE(a.body.find(kTag), std::string::npos) << page;
        EXPECT_EQ(a.body.find("<i>x"), std::string::npos) << page;
    }
}

// A model file that fails to parse gives an error page naming the file, and unlike a rendered page
// it sets no debug-session cookie.
TEST_F(PagesServerTest, AModelErrorPageSetsNoCookie) {
    server.write("models/bad.json", "{ nope");
    server.write("templates/bad.liquid", "x");
    auto a = server.get("/bad");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("Model Error: models/bad.json, "), std::string::npos);
    EXPECT_FALSE(a.headers.has("Set-Cookie"));
}

// model.n is absent, so the default filter gives 1. A non-HTML content type also leaves out the
// live-refresh script.
TEST_F(PagesServerTest, TheContentTypeTagSetsTheTypeAndLeavesOutTheTags) {
    server.write("templates/j.liquid", "{% contenttype \"application/json\" %}{\"n\": {{ model.n | default: 1 }}}");
    auto a = server.get("/j");
    EXPECT_EQ(a.headers.get("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_NE(a.body.find("{\"n\": 1}"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("<script"), std::string::npos);
}

// "{n}" is not valid JSON, so the whole body is replaced by this fixed error text, written with
// single quotes, and no cookie is set.
TEST_F(PagesServerTest, InvalidJsonIsAnErrorObjectWithoutACookie) {
    server.write("templates/j.liquid", "{% contenttype \"application/json\" %}{n}");
    auto a = server.get("/j");
    EXPECT_EQ(a.body, "{ 'error': 'Error parsing JSON string' }");
    EXPECT_FALSE(a.headers.has("Set-Cookie"));
}

// The CR LF inside the type would start a new header line, so the type is refused and the default
// HTML type stays.
TEST_F(PagesServerTest, AContentTypeThatWouldAddAHeaderIsRefused) {
    server.write("templates/j.liquid", "{% contenttype \"text/plain\r\nX-Evil: 1\" %}x");
    auto a = server.get("/j");
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.headers.has("X-Evil"));
    EXPECT_EQ(a.headers.get("Content-Type"), std::optional<std::string>("text/html; charset=utf-8"));
}

// The model comes from models/h.json, which has the template's base name. The tag is still placed
// before </body>, though the Haml source never writes that closing tag.
TEST_F(PagesServerTest, HamlPagesRenderWithTheirModelAndTags) {
    server.write("templates/h.haml", "%html\n  %body\n    %p= model['title']\n");
    server.write("models/h.json", R"({"title":"H"})");
    auto a = server.get("/h");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("<p>H</p>"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(kTag + "</body>"), std::string::npos) << a.body;
}

// The model carries 300 KiB of padding. On failure only the first 500 characters are printed, to
// keep the output short.
TEST_F(PagesServerTest, AHamlPageWithALargeModelRenders) {
    std::string big = R"({"title":"big","pad":")" + std::string(300 * 1024, 'x') + "\"}";
    server.write("templates/big.haml", "%html\n  %body\n    %p= model['title']\n");
    server.write("models/big.json", big);
    auto a = server.get("/big");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("<p>big</p>"), std::string::npos) << a.body.substr(0, 500);
}

// The attribute hash is never closed, so the page becomes a Haml error page, still with status
// 200.
TEST_F(PagesServerTest, ABrokenHamlPageIsAHamlErrorPage) {
    server.write("templates/h.haml", "%p{ :a => \n");
    auto a = server.get("/h");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("Haml Error"), std::string::npos) << a.body;
}

// Both user agents get the project's 404 template with status 404. This Content-Type has no space
// after the semicolon, unlike rendered pages.
TEST_F(PagesServerTest, TheProjects404PageAnswersEveryAgent) {
    server.write("templates/404.htm.liquid", "{% layout \"main\" %}{% block content %}gone {{ vantrel.url }}{% endblock %}");
    for (const char* agent : {"curl", "Vantrel"}) {
        auto a = server.get("/nope", {{"User-Agent", agent}});
        EXPECT_EQ(a.status, 404) << agent;
        EXPECT_EQ(a.headers.get("Content-Type"), std::optional<std::string>("text/html;charset=utf-8"));
        EXPECT_NE(a.body.find("<body>gone 404s" + kTag + "</body>"), std::string::npos) << agent << a.body;
    }
}

// With the project's 404 template removed, the built-in page answers, compared in full.
TEST_F(PagesServerTest, WithoutAProject404PageTheBuiltInOneAnswers) {
    server.remove("templates/404.htm.liquid");
    auto a = server.get("/nope");
    EXPECT_EQ(a.body, "<html><body>built-in 404" + kTag + "</body></html>");
}

// Every name here differs in case from how it is asked for: the page, the layout "wide", the
// include "nav" and the model. All still resolve for /team.
TEST_F(PagesServerTest, CaseInsensitiveLookups) {
    server.write("templates/Team.liquid", "{% layout \"wide\" %}{% block content %}{{ model.title }}{% include \"nav\" %}{% endblock %}");
    server.write("templates/layouts/Wide.liquid", "{% block content %}{% endblock %}");
    server.write("models/Team.json", R"({"title":"Cap"})");
    server.write("templates/includes/Nav.liquid", "|nav");
    auto a = server.get("/team");
    EXPECT_NE(a.body.find("Cap|nav"), std::string::npos) << a.body;
    // A second template that also matches /team is added, and the first page must still be the one
    // served.
    server.write("templates/team.html.liquid", "other");
    EXPECT_NE(server.get("/team").body.find("Cap|nav"), std::string::npos);
}

// A project whose models come from a local static server with an index model and a global.
class PagesModelSource : public ::testing::Test {
protected:
    // vantrel.json names port 1 as the model source. The settings field set below then points at
    // the live static server, and that is the source the tests expect to be fetched from.
    PagesModelSource() {
        fixture.write("vantrel.json", R"({"projectName":"Remote","type":"vantrel","modelSource":"http://127.0.0.1:1/src/"})");
        fixture.write("templates/index.liquid", "[{{ model.title }}|{{ global.site }}]");
        files.write("src/index.json", R"({"title":"Remote"})");
        files.write("src/_global.json", R"({"site":"G"})");
        source = std::make_unique<testing::StaticFileServer>(files.root());
        // The second argument is the model-source timeout: 2000 ms.
        server = std::make_unique<testing::PagesServer>(fixture.root(), 2000);
        server->settings.modelSource = "http://127.0.0.1:" + std::to_string(source->port()) + "/src/";
    }
    // Members are destroyed in reverse order, so the pages server stops first, then the static
    // server, then both folders.
    testing::TempProject fixture;
    testing::TempProject files;
    std::unique_ptr<testing::StaticFileServer> source;
    std::unique_ptr<testing::PagesServer> server;
};

TEST_F(PagesModelSource, TheModelAndGlobalComeFromTheSource) {
    EXPECT_NE(server->get("/").body.find("[Remote|G]"), std::string::npos);
}

TEST_F(PagesModelSource, AStoppedSourceGivesEmptyModels) {
    // With the source stopped, the page still renders, with both the model and the global empty.
    source->stop();
    EXPECT_NE(server->get("/").body.find("[|]"), std::string::npos);
}

// The silent listener never answers, so the first request waits on the source until the 2000 ms
// timeout. The request for a page that does not exist must still get its 404 meanwhile. The slow
// page then renders with empty values.
TEST_F(PagesModelSource, ASilentSourceHoldsUpOnlyItsOwnPage) {
    testing::SilentListener silent;
    server->settings.modelSource = "http://127.0.0.1:" + std::to_string(silent.port()) + "/src/";
    auto slow = std::async(std::launch::async, [&] { return server->get("/").body; });
    EXPECT_EQ(server->get("/missing-page").status, 404);
    EXPECT_NE(slow.get().find("[|]"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
