// The export's crawl against a recording server, and the rules it builds its lists and file
// names with.
#include <gtest/gtest.h>

#include <algorithm>

#include "publish/HtmlEngine.h"
#include "publish/ProjectQueue.h"
#include "publish/RecordingServer.h"
#include "platform/TestEnv.h"

using namespace vantrel;
using test::RecordingServer;
using Strings = std::vector<std::string>;

namespace {

// An ExportHost with an empty project URL and status and zip callbacks that do nothing, so the
// engine can run with no window behind it.
class NoHost final : public ExportHost {
public:
    std::string projectUrl() const override { return {}; }
    void updateStatusBar(StatusReport) override {}
    void zipped() override {}
};

// The host and queue are declared before the engine, so both are built before the engine is given
// them and are destroyed after it.
struct Engine {
    NoHost host;
    ProjectQueue queue;
    std::shared_ptr<HtmlEngine> engine = std::make_shared<HtmlEngine>(host, queue);
};

// Each href goes in as it is, unescaped; for example, {"/a"} gives "<html><body><a
// href=\"/a\">x</a></body></html>".
std::string anchors(const Strings& hrefs) {
    std::string out = "<html><body>";
    for (const auto& h : hrefs) out += "<a href=\"" + h + "\">x</a>";
    return out + "</body></html>";
}

// Takes its list by value and sorts the copy, so lists fetched in any order can be compared.
Strings sorted(Strings list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Keeps the URLs in the order Results iterates them, which the tests compare against a fixed list.
Strings keys(const HtmlEngine::Results& results) {
    Strings out;
    for (const auto& [url, record] : results) out.push_back(url);
    return out;
}

}  // namespace

// The start page's links cover each rule: one page linked three ways, images, other hosts, script
// and protocol-relative links, an ignored prefix, fragments, a feed, a text file and a path with a
// space.
TEST(Crawl, FollowsTheLinkRulesInOrderAndFetchesEachPageOnce) {
    RecordingServer server;
    const std::string site = server.url();
    std::map<std::string, RecordingServer::Reply> t;
    t["/"] = {200, "text/html; charset=utf-8",
              anchors({"/about-us", "about-us", site + "/about-us", "/photo.JPG", "/pic.png", "https://example.com/",
                       "javascript:void(0)", "JavaScript:go()", "//cdn.example/x.js", "http://other.example/",
                       "/drafts/x", "/contact#team", "#top", "/feed", "/docs/readme.txt", "/a b"})};
    t["/about-us"] = {200, "text/html", anchors({"/contact", "/", site + "/"})};
    // Broken markup is read leniently; a relative link is resolved against the site root.
    t["/contact"] = {200, "TEXT/HTML", "<p>broken <a href='post'>post<a href=\"/missing\"><div"};
    // A feed is kept in the results although it is not HTML.
    t["/feed"] = {200, "application/rss+xml", "<rss><channel><link>x</link></channel></rss>"};
    // Links in a text/plain reply are not followed: "/from-text" is never requested.
    t["/docs/readme.txt"] = {200, "text/plain", anchors({"/from-text"})};
    t["/post"] = {200, "text/html", "<p>no links</p>"};
    // "/a b" is requested escaped as "/a%20b", but its JSON reply is not kept in the results.
    t["/a%20b"] = {200, "application/json", "{}"};
    server.setReplies(t);

    Engine e;
    // spiderSite drains this start list; the queue is checked to be empty at the end.
    std::deque<std::string> queue{site, site + "/about-us"};
    const auto results = e.engine->spiderSite(site, queue, HtmlEngine::ignoreList([] {
        ConfigValues v;
        // This entry has blanks and slashes around it, yet "/drafts/x" still stays out of the
        // fetched targets.
        v.convertHtml.ignoreUrls = {" \t/drafts/ "};
        return v;
    }()));

    // The second "/" is the own absolute link with its trailing slash, a URL of its own; the
    // start list's second project URL and "/about-us" (linked three ways) are not fetched again.
    // (Pages next in line are fetched side by side: the server sees them in any order.)
    EXPECT_EQ(sorted(server.targets()), sorted({"/", "/about-us", "/contact", "/feed", "/docs/readme.txt", "/a%20b",
                                                 "/", "/post", "/missing"}));
    // Every request, whichever page sent it, carries the agent "Vantrel".
    for (const auto& seen : server.seen()) EXPECT_EQ(seen.agent, "Vantrel") << seen.target;
    // Only pages and the feed are kept: the text file, the JSON reply and "/missing" were fetched
    // but are not in the results.
    EXPECT_EQ(keys(results), (Strings{site, site + "/", site + "/about-us", site + "/contact", site + "/feed",
                                      site + "/post"}));
    const auto& feed = results.at(site + "/feed");
    EXPECT_EQ(feed.contentType, "application/rss+xml");
    EXPECT_EQ(feed.status, 200);
    EXPECT_TRUE(queue.empty());
}

TEST(Crawl, FetchAcceptsOnlyPagesAndFeeds) {
    RecordingServer server({
        {"/html", {200, "Text/HTML;charset=utf-8", "<p>é</p>"}},
        {"/xml", {200, "text/xml", "<a/>"}},
        {"/json", {200, "application/json", "{}"}},
        {"/gone", {404, "text/html", "<p>no</p>"}},
        {"/latin", {200, "text/html", std::string("caf\xE9")}},
    });
    Engine e;
    // The content type is matched without regard to case, and the header is returned exactly as
    // sent.
    const auto html = e.engine->htmlResponse(server.url() + "/html");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.document, "<p>é</p>");
    EXPECT_EQ(html.contentType, "Text/HTML;charset=utf-8");
    // text/xml counts as data, like a feed.
    EXPECT_TRUE(e.engine->htmlResponse(server.url() + "/xml").data);
    const auto json = e.engine->htmlResponse(server.url() + "/json");
    EXPECT_FALSE(json.data);
    EXPECT_FALSE(json.document);
    EXPECT_EQ(json.status, 200);
    // A 404 is reported as a status, not as an exception.
    const auto gone = e.engine->htmlResponse(server.url() + "/gone");
    EXPECT_FALSE(gone.data);
    EXPECT_EQ(gone.status, 404);
    EXPECT_FALSE(gone.exception);
    // A page that is not UTF-8 is decoded as text files are, not dropped.
    EXPECT_EQ(e.engine->htmlResponse(server.url() + "/latin").document, "café");

    // Nothing listens on port 1 of the loopback, so the fetch fails with status 0 and an exception
    // set.
    const auto refused = e.engine->htmlResponse("http://127.0.0.1:1/");
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.exception);
}

TEST(Crawl, StopsAtThePageLimit) {
    RecordingServer server;
    std::map<std::string, RecordingServer::Reply> t;
    for (int i = 0; i < 10; ++i) t["/p" + std::to_string(i)] = {200, "text/html", anchors({"/p" + std::to_string(i + 1)})};
    t["/"] = {200, "text/html", anchors({"/p0"})};
    server.setReplies(t);
    Engine e;
    // With a limit of 3, the chain stops after "/", "/p0" and "/p1"; "/p2", linked from "/p1", is
    // never requested.
    e.engine->pageLimit = 3;
    std::deque<std::string> queue;
    EXPECT_EQ(e.engine->spiderSite(server.url(), queue, {}).size(), 3u);
    EXPECT_EQ(server.targets(), (Strings{"/", "/p0", "/p1"}));

    // Ten pages waiting at once: the ones fetched ahead stay within the limit too.
    Strings all;
    for (int i = 0; i < 10; ++i) all.push_back("/p" + std::to_string(i));
    // Here the root links all ten pages at once, so the pages fetched side by side must also stop
    // at three.
    t["/"] = {200, "text/html", anchors(all)};
    RecordingServer wide(t);
    std::deque<std::string> again;
    const auto results = e.engine->spiderSite(wide.url(), again, {});
    EXPECT_EQ(keys(results), (Strings{wide.url(), wide.url() + "/p0", wide.url() + "/p1"}));
    EXPECT_EQ(sorted(wide.targets()), (Strings{"/", "/p0", "/p1"}));
}

TEST(ExportRules, IgnoreEntriesAndSlashes) {
    // A lone "/" is left as it is, and so is what remains of "//", rather than becoming empty.
    EXPECT_EQ(HtmlEngine::stripStartAndEndSlash("/a/"), "a");
    EXPECT_EQ(HtmlEngine::stripStartAndEndSlash("/"), "/");
    EXPECT_EQ(HtmlEngine::stripStartAndEndSlash("//"), "/");
    struct Case {
        std::string path;
        Strings ignores;
        bool allowed;
    };
    // Entries match as plain prefixes of the path after one leading "/" is dropped, so "drafts"
    // also blocks "draftsman".
    const Case cases[] = {
        {"/drafts/x", {"drafts"}, false}, {"drafts", {"drafts"}, false}, {"draftsman", {"drafts"}, false},
        {"/Drafts/x", {"drafts"}, true},  // case-sensitive
        {"//drafts", {"drafts"}, true},   // only one leading "/" is dropped
        {"/x", {""}, true},               // an empty entry matches nothing
        {"/", {"/"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlEngine::canAddThisPath(c.path, c.ignores), c.allowed) << c.path;
}

TEST(ExportRules, UrlPathsNameFilesInsideTheExportOnly) {
    // The query and fragment are dropped, doubled and trailing slashes collapse, and escapes are
    // decoded; encoded or plain "..", a hidden ".git" and a NUL byte all give nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"http://h:1", ""},
        {"http://h:1/", ""},
        {"http://h:1/a/b?q=1#f", "a/b"},
        {"http://h:1/a//b/", "a/b"},
        {"http://h:1/a%20b", "a b"},
        {"http://h:1/%2e%2e/%2e%2e/x", std::nullopt},
        {"http://h:1/../../x", std::nullopt},
        {"http://h:1/a/%2E./x", std::nullopt},
        {"http://h:1/.git/config", std::nullopt},
        {"http://h:1/a%00b", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(HtmlEngine::sitePathOf(url), path) << url;

    // Spaces, "<", ">" and non-ASCII bytes are escaped, while "/", "?", "&", "=" and an existing
    // "%20" are kept.
    EXPECT_EQ(HtmlEngine::appendToUrl("http://h", "a b/\xC3\xBC?x=1%20&y=<z>"), "http://h/a%20b/%C3%BC?x=1%20&y=%3Cz%3E");
    // A "%" without two hex digits after it is escaped as "%25".
    EXPECT_EQ(HtmlEngine::appendToUrl("http://h", "100%"), "http://h/100%25");
}

TEST(ExportRules, TheErrorPageEscapesWhatItShows) {
    // The error page is built with VANTREL_RESOURCES pointing at the source tree's resources
    // folder.
    vantrel::testing::ScopedEnv resources("VANTREL_RESOURCES", std::string(VANTREL_SOURCE_DIR) + "/resources");
    const std::string page = HtmlEngine::handleError("<b>{title}</b>", "A & B");
    // The message is escaped inside <pre>, the title shows twice with "&" escaped, and no "{live}"
    // placeholder is left.
    EXPECT_NE(page.find("<pre>&lt;b&gt;{title}&lt;/b&gt;</pre>"), std::string::npos) << page;
    EXPECT_NE(page.find("<title>A &amp; B - A &amp; B</title>"), std::string::npos);
    EXPECT_EQ(page.find("{live}"), std::string::npos);
    // An empty message is replaced by "Error parsing Liquid".
    EXPECT_NE(HtmlEngine::handleError("", "T").find("<pre>Error parsing Liquid</pre>"), std::string::npos);
}
