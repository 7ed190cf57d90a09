// Template pages with recorded runners: redirects, candidates, cookies, error and 404 pages.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "CLocale.h"
#include "FakeModelSource.h"
#include "FakePageHost.h"
#include "preview/TemplatePages.h"

namespace vantrel {
namespace {

using Kind = TemplateReply::Kind;

// SetUp and tagged() both use these, so the tags a page receives and the tags an expectation
// builds share the same host and port.
constexpr const char* kHost = "h";
constexpr long kDebugPort = 9;

// `text` with every "<script data-session='ID'></script>" made the page tags for that id
// (with a remote debug port set, the tags carry the id).
std::string tagged(std::string text) {
    const std::string open = "<script data-session='", close = "'></script>";
    // The search resumes after the inserted tags, so a placeholder is never matched inside text it
    // just produced. Text without any placeholder is returned unchanged.
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        // The id is whatever lies between the quotes: "<script data-session='S'></script>" gives
        // "S", and the 404 tests use an empty id.
        const size_t end = text.find(close, at);
        const std::string id = text.substr(at + open.size(), end - at - open.size());
        const std::string tags = liveRefreshScript(id, kHost, kDebugPort);
        text.replace(at, end + close.size() - at, tags);
        at += tags.size();
    }
    return text;
}

// EVP_DecodeBlock never produces more bytes than it reads, so a buffer of the input's size is
// enough. It counts padded positions as zero bytes, which is why the result is resized to its
// count and then trimmed.
std::string decodeBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    while (!out.empty() && out.back() == '\0') out.pop_back();  // the padding's bytes
    return out;
}

// Each test gets a fresh project with a main layout, a separate resources folder holding small 404
// and error templates, recording fakes for the host, engines and model source, and settings
// pointing at the project.
class TemplatePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that match page text call useTestResources() to switch to the files written below.
        host.resources = VANTREL_SOURCE_DIR "/resources";
        resources.write("404.html", "<html><body>built-in 404</body></html>");
        resources.write("Simple404.html", "<html><body>simple 404</body></html>");
        // The bracketed triple lets tests search for the filled-in title, project and error
        // together, for example "[Haml Error|Haml Error|Haml::SyntaxError]".
        resources.write("ErrorDetail.html", "<body>[{title}|{project}|{error}]{live}</body>");
        // Both blocks have defaults, so a page that fills only content still shows "s" from side,
        // as the 404 test expects.
        project.write("templates/layouts/main.liquid",
                      "<html><body>{% block content %}default{% endblock %}{% block side %}s{% endblock %}</body></html>");
        settings.root = project.root();
        settings.type = "vantrel";
        settings.templateDefaultLayout = "";
        settings.projectName = "P";
        // The one route maps "/blog/:slug" to the post template, which RoutedLiquidPage relies on.
        settings.routes = ordered_json::parse(R"([{"route":"/blog/:slug","template":"post"}])");
        settings.serverHostname = kHost;
        settings.remoteDebugPort = kDebugPort;
    }
    void useTestResources() { host.resources = resources.root(); }
    // Every request carries session id "S". Passing newId as false is how a test gets a reply
    // without Set-Cookie.
    TemplateReply get(std::string path, std::string query = "", bool newId = true) {
        testing::PageRequest request(std::move(path), std::move(query), "", "S", newId);
        return pages.templatePage(request.request, settings);
    }

    testing::TempProject project;
    testing::TempProject resources;
    testing::FakePageHost host;
    testing::FakeEngines engines;
    testing::FakeModelSource source;
    PageSettings settings;
    // Members are built in declaration order, so host, engines and source exist before pages is
    // constructed with them.
    TemplatePages pages{host, engines, source};
};

TEST_F(TemplatePagesTest, Redirects) {
    settings.routes = ordered_json::parse(R"([{"route":"/old","redirect":"/new/"},{"route":"/","redirect":"/home/"}])");
    struct Case {
        const char* path;
        const char* query;
        const char* location;
    };
    // Paths and queries are lowercased and a trailing slash is dropped. "/about/?x=1" is already
    // lowercase, and the test expects its query to be dropped. A leading "//" collapses to one
    // slash, because a location starting with "//" would name another host. Route redirects lose
    // their trailing slash too: "/new/" becomes "/new".
    const Case cases[] = {
        {"/About", "", "/about"},
        {"/About/", "Q=1", "/about?q=1"},
        {"/about/", "x=1", "/about"},
        {"//Evil.example/", "", "/evil.example"},
        {"//evil.example/", "", "/evil.example"},
        {"/old", "", "/new"},
        {"/", "", "/home"},
    };
    for (const auto& c : cases) {
        auto reply = get(c.path, c.query);
        EXPECT_EQ(reply.kind, Kind::Redirect) << c.path;
        EXPECT_EQ(reply.location, c.location) << c.path;
    }
}

// A capital I folds to "i" whatever the C library's locale: under a Turkish one "/Info" once
// redirected to itself.
TEST_F(TemplatePagesTest, RedirectsFoldAnIUnderATurkishLocale) {
    // The locale is restored when the scope ends. Machines without it skip the test instead of
    // failing.
    test::ScopedCLocale turkish("tr_TR.UTF-8");
    if (const auto missing = test::turkishLocaleMissing(turkish); !missing.empty()) GTEST_SKIP() << missing;
    project.write("templates/info.liquid", "info page");
    // Both the path and the query are folded: "Id=I" becomes "id=i".
    for (const auto& [path, query, location] : {std::tuple{"/Info", "", "/info"}, std::tuple{"/INFO/", "Id=I", "/info?id=i"}}) {
        auto reply = get(path, query);
        EXPECT_EQ(reply.kind, Kind::Redirect) << path;
        EXPECT_EQ(reply.location, location) << path;
    }
    // The folded path renders directly rather than redirecting again, so a redirect never points
    // at itself.
    EXPECT_EQ(get("/info").kind, Kind::Page);
}

TEST_F(TemplatePagesTest, CandidatesInOrderWithCaseFolding) {
    struct Case {
        std::vector<const char*> files;
        const char* path;
        const char* rendered;  // the template file that was used, by its text
    };
    // Liquid is chosen over Haml, and plain ".liquid" over ".html.liquid". Names match
    // case-insensitively and keep their on-disk case. Subfolders are searched, and the path is
    // percent-decoded before lookup.
    const Case cases[] = {
        {{"about.html.liquid"}, "/about", "about.html.liquid"},
        {{"about.liquid", "about.haml"}, "/about", "about.liquid"},
        {{"liquid-tips.htm.liquid", "liquid-tips.haml"}, "/liquid-tips", "liquid-tips.htm.liquid"},
        {{"Team.liquid", "team.html.liquid"}, "/team", "Team.liquid"},
        {{"index.html.liquid"}, "/index", "index.html.liquid"},
        {{"docs/Intro.liquid"}, "/docs/intro", "docs/Intro.liquid"},
        {{"caf\xC3\xA9.liquid"}, "/caf%c3%a9", "caf\xC3\xA9.liquid"},
    };
    for (const auto& c : cases) {
        // A fresh project per case keeps earlier cases' files from becoming candidates.
        testing::TempProject p;
        settings.root = p.root();
        // Each file's text is its own name, so the page text the runner received shows which file
        // was picked.
        for (const char* f : c.files) p.write(std::string("templates/") + f, f);
        engines.liquidCalls.clear();
        auto reply = get(c.path);
        ASSERT_EQ(reply.kind, Kind::Page) << c.path;
        if (std::string(c.rendered).ends_with(".haml")) continue;
        ASSERT_EQ(engines.liquidCalls.size(), 1u) << c.path;
        EXPECT_NE(engines.liquidCalls[0].page.find(c.rendered), std::string::npos) << c.path;
    }
}

TEST_F(TemplatePagesTest, PathsWithoutACandidateAreNotFound) {
    // "%zz" is not a valid escape, and "/../a" must not reach a file outside templates.
    const std::pair<std::vector<const char*>, const char*> missing[] = {
        {{"index.html.liquid"}, "/"},  // "/" only tries the default page + ".liquid" or ".haml"
        {{"a.liquid"}, "/b"},
        {{"a.liquid"}, "/a%zz"},
        {{"a.liquid"}, "/../a"},
    };
    for (const auto& [files, path] : missing) {
        testing::TempProject p;
        settings.root = p.root();
        for (const char* f : files) p.write(std::string("templates/") + f, f);
        EXPECT_EQ(get(path).kind, Kind::NotFound) << path;
    }
}

// A page behind the route "/blog/:slug" with its model file, asked for with a query.
class RoutedLiquidPage : public TemplatePagesTest {
protected:
    // The query holds an encoded "&" and a key without a value. The test expects "a" to decode to
    // "R&D".
    TemplateReply getHello() {
        project.write("templates/post.liquid",
                      "{% layout \"main\" %}{% block content %}{{ vantrel.url }}|{{ vantrel.route.slug }}{% endblock %}");
        project.write("models/post.json", R"({"title":"T"})");
        return get("/blog/hello", "a=R%26D&b");
    }
};

TEST_F(RoutedLiquidPage, TheRunnerGetsThePageItselfWithItsFolders) {
    auto reply = getHello();
    ASSERT_EQ(reply.kind, Kind::Page);
    ASSERT_EQ(engines.liquidCalls.size(), 1u);
    const auto& call = engines.liquidCalls[0];
    // Not layout "none": the runner gets the page itself, which already starts with its layout tag.
    EXPECT_EQ(call.page, "{% layout \"main\" %}{% block content %}{{ vantrel.url }}|{{ vantrel.route.slug }}{% endblock %}");
    // The runner resolves layouts from the project's templates folder, with "index" as the default
    // template and nothing ignored.
    EXPECT_EQ(call.templatePath, (project.root() / "templates").string());
    EXPECT_EQ(call.defaultTemplate, "index");
    EXPECT_EQ(call.ignores, "");
}

TEST_F(RoutedLiquidPage, TheModelCarriesTheRouteTheFileAndTheQuery) {
    getHello();
    ASSERT_EQ(engines.liquidCalls.size(), 1u);
    auto model = ordered_json::parse(engines.liquidCalls[0].modelJson);
    // The url is the template's name, "post", not the request path.
    EXPECT_EQ(model["vantrel"]["url"], "post");
    EXPECT_EQ(model["vantrel"]["route"]["slug"], "hello");
    EXPECT_EQ(model["model"]["title"], "T");
    EXPECT_EQ(model["request"]["query"]["a"], "R&D");
}

TEST_F(RoutedLiquidPage, ThePageBecomesThePollUrl) {
    getHello();
    // The poll URL is the full request path on the configured host. Its port comes from the fake
    // host, not from kDebugPort.
    EXPECT_EQ(host.pollUrls, std::vector<std::string>{"http://h:4321/blog/hello"});
}

TEST_F(RoutedLiquidPage, ThePageIsHtmlWithTheSessionCookieOnlyForANewSession) {
    auto reply = getHello();
    EXPECT_EQ(*reply.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(*reply.header("Set-Cookie"), "VanDebugSession=S");
    // The same page requested for an existing session carries no cookie.
    EXPECT_EQ(get("/blog/hello", "", false).header("Set-Cookie"), nullptr);
}

TEST_F(TemplatePagesTest, RunnerTextAndLayoutLine) {
    struct Case {
        const char* page;
        std::optional<std::string> defaultLayout;
        const char* runnerText;
    };
    // A "none" layout flattens the blocks into plain text. A page without a layout tag gets "{%
    // layout \"layout\" %}" and a newline prepended when the default is "none". Model and
    // contenttype tags are removed, but the newline after a removed tag stays. A layout tag's own
    // spelling, such as "Layout", is passed through.
    const Case cases[] = {
        {"{% layout \"none\" %}<p>{% block a %}1{% endblock %}</p>", "", "<p>1</p>"},
        {"<p>plain</p>", "none", "{% layout \"layout\" %}\n<p>plain</p>"},
        {"{% model \"x.json\" %}\n{% layout \"main\" %}{% block content %}x{% endblock %}", "",
         "{% layout \"main\" %}\n\n{% layout \"main\" %}{% block content %}x{% endblock %}"},
        {"{% contenttype \"text/plain\" %}{% Layout \"main\" %}{% block content %}x{% endblock %}", "",
         "{% Layout \"main\" %}{% block content %}x{% endblock %}"},
    };
    for (const auto& c : cases) {
        testing::TempProject p;
        settings.root = p.root();
        // The default layout is optional, and these cases set it to "" or "none".
        settings.templateDefaultLayout = c.defaultLayout;
        p.write("templates/layouts/main.liquid", "{% block content %}{% endblock %}");
        p.write("templates/layouts/layout.liquid", "{% block content %}{% endblock %}");
        p.write("templates/page.liquid", c.page);
        engines.liquidCalls.clear();
        auto reply = get("/page");
        ASSERT_EQ(engines.liquidCalls.size(), 1u) << c.page << "\n" << reply.body;
        EXPECT_EQ(engines.liquidCalls[0].page, c.runnerText) << c.page;
    }
}

TEST_F(TemplatePagesTest, LiquidErrorPages) {
    useTestResources();
    struct Case {
        const char* page;
        const char* contains;
    };
    // Each case fails before the runner is called. Its message is HTML-escaped, and the layout
    // name gets ".liquid" appended.
    const Case cases[] = {
        {"{% layout \"<i>x\" %}{% block content %}x{% endblock %}",
         "[Liquid Error|Liquid Error|The layout &quot;&lt;i&gt;x.liquid&quot; could not be found]"},
        {"{% block content %}a{% endblock %}{% block content %}b{% endblock %}", "Block &quot;content&quot; already defined"},
        {"{% layout \"main\" %}word{% block content %}x{% endblock %}",
         "Only &#39;comment&#39; and &#39;block&#39; tags are allowed in an extending template"},
        {"<p>x</p>{% layout \"main\" %}", "&#39;layout&#39; must be the first tag in an extending template"},
    };
    for (const auto& c : cases) {
        project.write("templates/bad.liquid", c.page);
        auto reply = get("/bad");
        ASSERT_EQ(reply.kind, Kind::Page);
        EXPECT_NE(reply.body.find(c.contains), std::string::npos) << reply.body;
        // The error page still carries the live tags for session "S".
        EXPECT_NE(reply.body.find(tagged("<script data-session='S'></script>")), std::string::npos);
        EXPECT_EQ(reply.body.find("<i>"), std::string::npos);
        EXPECT_EQ(*reply.header("Set-Cookie"), "VanDebugSession=S");
        // Error pages keep the cookie but set no Content-Type header.
        EXPECT_EQ(reply.header("Content-Type"), nullptr);
    }
    // Layout errors are found before any runner call.
    EXPECT_TRUE(engines.liquidCalls.empty());
}

TEST_F(TemplatePagesTest, TheRunnersErrorIsEscapedOnItsPageAndSetsNoPollUrl) {
    useTestResources();
    engines.liquid = [](const auto&) {
        CompileResult r;
        r.exception = "Liquid syntax error: <b>{live}</b>";
        return r;
    };
    project.write("templates/bad.liquid", "{{ x");
    auto reply = get("/bad");
    // The "{live}" inside the error text stays literal after escaping, and only the template's own
    // placeholder is replaced.
    EXPECT_NE(reply.body.find("|Liquid syntax error: &lt;b&gt;{live}&lt;/b&gt;]"), std::string::npos) << reply.body;
    // A failed render registers no poll URL.
    EXPECT_TRUE(host.pollUrls.empty());
}

TEST_F(TemplatePagesTest, ModelErrorCookieRules) {
    useTestResources();
    project.write("models/bad.json", "{ nope");
    project.write("templates/bad.liquid", "x");
    // An unparsable model file makes the Liquid page an error page without a cookie.
    auto liquid = get("/bad");
    EXPECT_NE(liquid.body.find("[Model Error|Model Error|Model Error: models/bad.json, "), std::string::npos);
    EXPECT_EQ(liquid.header("Set-Cookie"), nullptr);
    // Removing the Liquid file makes the Haml file the only candidate.
    project.remove("templates/bad.liquid");
    project.write("templates/bad.haml", "%p x");
    auto haml = get("/bad");
    EXPECT_NE(haml.body.find("Model Error: models/bad.json, "), std::string::npos);
    // Unlike the Liquid case, the Haml error page carries the cookie.
    EXPECT_EQ(*haml.header("Set-Cookie"), "VanDebugSession=S");
}

TEST_F(TemplatePagesTest, ContentTypes) {
    struct Case {
        const char* page;
        const char* output;
        const char* type;
        const char* body;
        bool cookie;
    };
    // Valid JSON output is passed through with a cookie. Invalid JSON is replaced by a fixed error
    // text and loses the cookie. A content type containing CR LF is ignored in favour of HTML.
    // Plain text still gets the tags inserted before its closing body tag, and empty output is
    // still a page.
    const Case cases[] = {
        {"{% contenttype \"application/json\" %}j", "{\"n\": 1}", "application/json", "{\"n\": 1}", true},
        {"{% contenttype \"application/json\" %}j", "{n}", "application/json", "{ 'error': 'Error parsing JSON string' }", false},
        {"{% contenttype \"text/plain\r\nX-Evil: 1\" %}j", "t", "text/html; charset=utf-8", "t", true},
        {"{% contenttype \"text/plain\" %}j", "<body></body>", "text/plain", "<body><script data-session='S'></script></body>", true},
        {"x", "", "text/html; charset=utf-8", "", true},  // an empty output is still a page
    };
    for (const auto& c : cases) {
        project.write("templates/t.liquid", c.page);
        std::string output = c.output;
        // The lambda keeps its own copy of the output, independent of the loop's Case.
        engines.liquid = [output](const auto&) {
            CompileResult r;
            r.output = output;
            return r;
        };
        auto reply = get("/t");
        ASSERT_EQ(reply.kind, Kind::Page) << c.page;
        EXPECT_EQ(*reply.header("Content-Type"), c.type) << c.page;
        // tagged() leaves bodies without a placeholder as they are, so this one comparison fits
        // every case.
        EXPECT_EQ(reply.body, tagged(c.body)) << c.page;
        EXPECT_EQ(reply.header("Set-Cookie") != nullptr, c.cookie) << c.page;
    }
}

TEST_F(TemplatePagesTest, CustomModelTags) {
    project.write("models/other.json", R"({"from":"tag"})");
    project.write("models/page.json", R"({"from":"file"})");
    source.answers["|http://models.test/x"] = R"({"from":"url"})";
    // A missing file or a path leading out of models falls back to the page's own model file. A
    // URL is fetched through the model source.
    const std::pair<const char*, const char*> cases[] = {
        {"{% model \"other.json\" %}x", "tag"},
        {"{% model \"missing.json\" %}x", "file"},  // a missing file gives "", so models/page.json applies
        {"{% model \"../../../etc/hostname\" %}x", "file"},
        {"{% model 'http://models.test/x' %}x", "url"},
    };
    for (const auto& [page, from] : cases) {
        project.write("templates/page.liquid", page);
        engines.liquidCalls.clear();
        get("/page");
        ASSERT_EQ(engines.liquidCalls.size(), 1u) << page;
        EXPECT_EQ(ordered_json::parse(engines.liquidCalls[0].modelJson)["model"]["from"], from) << page;
        // The model tag itself is gone from the page the runner receives.
        EXPECT_EQ(engines.liquidCalls[0].page.find("model"), std::string::npos) << page;
    }
}

TEST_F(TemplatePagesTest, APublishedCollectionEntryIsAPageOfItsBody) {
    project.write("templates/layouts/layout.liquid", "<main>{% block content %}{% endblock %}</main>");
    settings.templateDefaultLayout = "layout";
    settings.collection = std::make_shared<const ordered_json>(ordered_json::parse(R"({
        "/news/a": {"published": true, "body": "<b>{{ not liquid }}</b>{% endraw %}", "title": "A", "ticks": 3},
        "/news/b": {"published": false, "body": "x"},
        "/news/c": {"body": "x"}
    })"));
    auto reply = get("/news/a");
    ASSERT_EQ(reply.kind, Kind::Page);
    ASSERT_EQ(engines.liquidCalls.size(), 1u);
    // The body is wrapped in raw so Liquid is not run on it, and an "{% endraw %}" inside it is
    // escaped so it cannot close raw early. The default layout line is prepended.
    EXPECT_EQ(engines.liquidCalls[0].page,
              "{% layout \"layout\" %}\n\n{% block content %}{% raw %}<b>{{ not liquid }}</b>&#123;% endraw %}{% endraw %}{% endblock %}");
    auto model = ordered_json::parse(engines.liquidCalls[0].modelJson);
    // The model keeps published and title, while body and ticks are left out.
    EXPECT_EQ(json::dump(model["model"]), R"({"published":true,"title":"A"})");
}

TEST_F(TemplatePagesTest, UnpublishedCollectionEntriesAreNotFound) {
    settings.collection = std::make_shared<const ordered_json>(ordered_json::parse(R"({
        "/news/b": {"published": false, "body": "x"},
        "/news/c": {"body": "x"}
    })"));
    // Entries whose published is false or missing are not pages.
    EXPECT_EQ(get("/news/b").kind, Kind::NotFound);
    EXPECT_EQ(get("/news/c").kind, Kind::NotFound);
}

TEST_F(TemplatePagesTest, HamlPagesRenderWithTheirModel) {
    project.write("templates/Card.html.haml", "%p= model['title']");
    project.write("models/card.json", R"({"title":"H"})");
    auto reply = get("/card");
    ASSERT_EQ(reply.kind, Kind::Page);
    ASSERT_EQ(engines.hamlCalls.size(), 1u);
    // "/card" finds "Card.html.haml", which is passed by its on-disk name. The lowercase
    // models/card.json still supplies the model.
    EXPECT_EQ(engines.hamlCalls[0].viewFile, "Card.html.haml");
    EXPECT_EQ(engines.hamlCalls[0].project, project.root().string());
    // The Haml engine receives its model as base64 text.
    auto model = ordered_json::parse(decodeBase64(engines.hamlCalls[0].model));
    EXPECT_EQ(model["model"]["title"], "H");
    EXPECT_EQ(reply.body, tagged("<body>haml<script data-session='S'></script></body>"));
    EXPECT_EQ(reply.header("Content-Type"), nullptr);
    // Haml pages set no Content-Type and register no poll URL.
    EXPECT_TRUE(host.pollUrls.empty());
}

TEST_F(TemplatePagesTest, HamlErrorPages) {
    project.write("templates/Card.html.haml", "%p= model['title']");
    useTestResources();
    engines.haml = [](const auto&) {
        CompileResult r;
        r.exception = "Haml::SyntaxError";
        return r;
    };
    EXPECT_NE(get("/card").body.find("[Haml Error|Haml Error|Haml::SyntaxError]"), std::string::npos);
    engines.haml = [](const auto&) { return CompileResult{}; };
    // A result with neither output nor exception still gives a Haml error page, with the text
    // "Error parsing Liquid".
    EXPECT_NE(get("/card").body.find("[Haml Error|Haml Error|Error parsing Liquid]"), std::string::npos);
}

TEST_F(TemplatePagesTest, TheBuiltIn404PageFollowsTheProjectType) {
    useTestResources();
    // 404 pages carry tags with an empty session id, and the resource file chosen depends on
    // settings.type.
    EXPECT_EQ(pages.notFoundPage(false, settings), tagged("<html><body>built-in 404<script data-session=''></script></body></html>"));
    settings.type = "simple";
    EXPECT_EQ(pages.notFoundPage(true, settings), tagged("<html><body>simple 404<script data-session=''></script></body></html>"));
}

// A project with its own Liquid 404 page, in debug mode.
class Project404Page : public TemplatePagesTest {
protected:
    void SetUp() override {
        TemplatePagesTest::SetUp();
        useTestResources();
        project.write("templates/404.htm.liquid", "{% layout \"main\" %}{% block content %}gone {{ vantrel.url }}{% endblock %}");
        // Debug is on here so the own-agent test can show it turned off.
        settings.debug = true;
    }
};

TEST_F(Project404Page, IsRenderedForTheOwnAgentWithoutDebug) {
    std::string body = pages.notFoundPage(true, settings);
    ASSERT_EQ(engines.liquidCalls.size(), 1u);
    // The 404 page reaches the runner already merged with the main layout. The side block's
    // default "s" is filled in, and the Liquid expression is left for the runner.
    EXPECT_EQ(engines.liquidCalls[0].page, "<html><body>gone {{ vantrel.url }}s</body></html>");
    EXPECT_FALSE(engines.liquidCalls[0].debug);  // off for the own agent
    // The model names the page "404".
    EXPECT_EQ(ordered_json::parse(engines.liquidCalls[0].modelJson)["vantrel"]["url"], "404");
    EXPECT_EQ(body, tagged("<html><body>gone {{ vantrel.url }}s<script data-session=''></script></body></html>"));
}

TEST_F(Project404Page, ABrokenModelGivesItAnEmptyModel) {
    project.write("models/404.json", "{ broken");
    pages.notFoundPage(false, settings);
    // A broken 404 model does not stop the page, which renders with "{}".
    EXPECT_EQ(engines.liquidCalls.back().modelJson, "{}");
}

TEST_F(Project404Page, AFailingPageIsTheErrorPageWithBothTags) {
    project.write("templates/404.htm.liquid", "<p>x</p>{% layout \"main\" %}");
    std::string body = pages.notFoundPage(false, settings);
    EXPECT_NE(body.find("&#39;layout&#39; must be the first tag"), std::string::npos);
    // The error page's own tags and the 404 tags: twice.
    EXPECT_NE(body.find(tagged("]<script data-session=''></script><script data-session=''></script></body>")), std::string::npos)
        << body;
}

TEST_F(Project404Page, AHamlPageIsTakenBeforeTheLiquidOne) {
    project.write("templates/404.html.haml", "%p gone");
    engines.haml = [](const auto&) {
        CompileResult r;
        r.output = "<body>haml 404</body>";
        return r;
    };
    // The fake engine's output is used as the page, with the 404 tags added before the closing
    // body tag.
    EXPECT_EQ(pages.notFoundPage(false, settings), tagged("<body>haml 404<script data-session=''></script></body>"));
    EXPECT_EQ(engines.hamlCalls.back().viewFile, "404.html.haml");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(TemplateReplyTest, NoReplyBecomesNone) {
    TemplateReply none;
    // A default-constructed reply has no kind to send, so toReply gives nullptr.
    EXPECT_EQ(none.toReply(), nullptr);
}

TEST(TemplateReplyTest, ARedirectBecomesA302WithItsLocation) {
    TemplateReply redirect;
    redirect.kind = TemplateReply::Kind::Redirect;
    redirect.location = "/about?q=1";
    auto r = redirect.toReply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status(), 302);
    EXPECT_EQ(r->httpHeaders().get("Location"), std::optional<std::string>("/about?q=1"));
}

TEST(TemplateReplyTest, APageBecomesA200WithItsBytesAndHeaders) {
    TemplateReply page;
    page.kind = TemplateReply::Kind::Page;
    page.body = "\xC3\xA9";
    page.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "VanDebugSession=S"}};
    auto p = page.toReply();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->status(), 200);
    // The content length counts bytes, so the two-byte body gives 2.
    EXPECT_EQ(p->contentLength(), 2u);
    EXPECT_EQ(p->httpHeaders().get("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(p->httpHeaders().get("Set-Cookie"), std::optional<std::string>("VanDebugSession=S"));
}

}  // namespace
}  // namespace vantrel
