// The preview router over a real server on 127.0.0.1, with curl and libcurl as clients.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "PreviewTestSupport.h"
#include "platform/EditorLauncher.h"
#include "core/Regex.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Builds a fixed header followed by bytes taken from each position modulo 251, so every call with
// the same n gives the same bytes and any prefix can be compared. If n is below the header's
// length, only the header is returned.
std::string pngBytes(size_t n) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    while (bytes.size() < n) bytes += static_cast<char>(bytes.size() % 251);
    return bytes;
}

// Multiline lets ^ match at the start of every head line, and CaseInsensitive makes the header
// name match in any case. The capture stops at the line end, and "<absent>" is returned when no
// line matches, which the tests compare against.
std::string headerOf(const std::string& rawHead, const std::string& name) {
    auto match = Regex::make("^" + name + ": ([^\\r\\n]*)", Regex::CaseInsensitive | Regex::Multiline)->firstMatch(rawHead);
    return match ? match->text(1) : "<absent>";
}

bool matches(const std::string& pattern, const std::string& text) { return Regex::make(pattern)->matches(text); }

// Sets a file's modification time to `seconds` after 2020-01-01 (long settled, so that the
// served text is kept between requests).
void setModified(const fs::path& file, int seconds) {
    // Sets the access time and the modification time to the same value. AT_SYMLINK_NOFOLLOW
    // changes a link itself rather than its target, and the ASSERT only returns from this helper.
    const timespec times[2] = {{1577836800 + seconds, 0}, {1577836800 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

}  // namespace

TEST_F(RouterFixture, FilesCarryTheirHeadersRangesAndHead) {
    project.write("css/site.css", "body { color: red; }\n");
    project.write("img/logo.png", pngBytes(300));

    // With -i, curl prints the response head in its output, and statusOf and headerOf parse that
    // head.
    auto head = curl({"-i"}, "/css/site.css").out;
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_EQ(headerOf(head, "Content-Type"), "text/css");
    EXPECT_EQ(headerOf(head, "Accept-Ranges"), "bytes");
    // 21 is the byte length of the CSS text written above.
    EXPECT_EQ(headerOf(head, "Content-Length"), "21");
    // The Date header must use the fixed GMT form: weekday, two-digit day, month name, four-digit
    // year and time.
    EXPECT_TRUE(matches("^(Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                               "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT$",
                               headerOf(head, "Date")))
        << headerOf(head, "Date");

    // A range of bytes 0-3 gets 206 and a Content-Range that gives the total of 300. The body
    // after the blank line is exactly those four bytes.
    auto part = curl({"-i", "-H", "Range: bytes=0-3"}, "/img/logo.png").out;
    EXPECT_EQ(statusOf(part), 206);
    EXPECT_EQ(headerOf(part, "Content-Range"), "bytes 0-3/300");
    EXPECT_EQ(part.substr(part.find("\r\n\r\n") + 4), pngBytes(300).substr(0, 4));
    auto beyond = curl({"-i", "-H", "Range: bytes=999999-"}, "/img/logo.png").out;
    EXPECT_EQ(statusOf(beyond), 416);
    EXPECT_EQ(headerOf(beyond, "Content-Range"), "bytes */300");

    // -I sends HEAD. The answer has the same length and type as a GET but nothing after the head.
    auto onlyHead = curl({"-I"}, "/css/site.css").out;
    EXPECT_EQ(headerOf(onlyHead, "Content-Length"), "21");
    EXPECT_EQ(headerOf(onlyHead, "Content-Type"), "text/css");
    EXPECT_EQ(onlyHead.substr(onlyHead.find("\r\n\r\n") + 4), "");
}

TEST_F(RouterFixture, PlainPagesGetTheTagsAndTheCookie) {
    // The page has two closing body tags, and the expected body shows the tag goes before the last
    // one.
    project.write("page.html", "<html><body>a</body><p>b</p></body></html>");
    auto page = get("/page.html");
    EXPECT_EQ(page.body, "<html><body>a</body><p>b</p>" + kTag + "</body></html>");
    // A visitor with no session cookie gets a new id of 36 hex digits and dashes, set for the
    // whole site.
    EXPECT_TRUE(matches("^VanDebugSession=[0-9A-F-]{36}; Path=/$", page.header("Set-Cookie")))
        << page.header("Set-Cookie");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(host.pollUrls.empty()) << "plain pages record no poll URL";

    // Only the exact agent "Vantrel" gets the page without the tag; the lowercase and versioned
    // agents below still get it.
    EXPECT_EQ(get("/page.html", {{"User-Agent", "Vantrel"}}).body, "<html><body>a</body><p>b</p></body></html>");
    for (const char* agent : {"vantrel", "Vantrel/2"})
        EXPECT_NE(get("/page.html", {{"User-Agent", agent}}).body.find(kTag), std::string::npos) << agent;

    // The request already carries a session id, so no new cookie is set.
    auto known = get("/page.html", {{"Cookie", "a=1; VanDebugSession=S1; VanDebugSession=S2"}});
    EXPECT_EQ(known.header("Set-Cookie"), "<absent>");

    // With a remote debug port set, the page also loads the debug script keyed by the session id.
    // Of two session cookies the last one, S2, is used.
    host.settings.update([](ConfigValues& v) { v.remoteDebugPort = 9000; });
    auto debug = get("/page.html", {{"Cookie", "a=1; VanDebugSession=S1; VanDebugSession=S2"}});
    EXPECT_NE(debug.body.find("<script src='http://127.0.0.1:9000/target/target-script-min.js#S2'></script>\n" + kTag),
              std::string::npos)
        << debug.body;

    // An id containing quote and angle characters is refused. It never appears in the page, and a
    // fresh cookie is issued in its place.
    auto hostile = get("/page.html", {{"Cookie", "VanDebugSession='><b>x"}});
    EXPECT_EQ(hostile.body.find("<b>x"), std::string::npos);
    EXPECT_NE(hostile.header("Set-Cookie"), "<absent>") << "a refused id is replaced by a new one";
}

TEST_F(RouterFixture, ServedTextsFollowTheirFilesAndTags) {
    // Both files are pinned to the same old time, and each is asked for twice, so the second
    // answer comes from the kept text.
    const auto page = project.write("page.html", "<body>one</body>");
    const auto style = project.write("site.css", "a{color:red}");
    setModified(page, 0);
    setModified(style, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get("/page.html").body, "<body>one" + kTag + "</body>");
        EXPECT_EQ(get("/site.css").body, "a{color:red}");
    }

    // Each step changes the files on disk, then both are asked for again.
    struct Step {
        const char* name;
        std::string page, style;
        int modified;  // -1: the time the write gave
    } steps[] = {
        {"same size, new time", "<body>two</body>", "b{color:red}", 1},
        {"same time, new size", "<body>three</body>", "b{color:blue}", 1},
        {"just written, same size", "<body>four!</body>", "c{color:blue}", -1},
    };
    // Each step changes something the server can compare: the time alone, the size alone, or a
    // fresh write time with the same size.
    for (const auto& step : steps) {
        project.write("page.html", step.page);
        project.write("site.css", step.style);
        // Only steps with a time of 0 or more pin the files; -1 keeps the time the write itself
        // set.
        if (step.modified >= 0) {
            setModified(page, step.modified);
            setModified(style, step.modified);
        }
        // Removes the 7-character "</body>" and puts the tag before it, so "<body>two</body>"
        // becomes "<body>two" + kTag + "</body>".
        const std::string tagged = step.page.substr(0, step.page.size() - 7) + kTag + "</body>";
        EXPECT_EQ(get("/page.html").body, tagged) << step.name;
        EXPECT_EQ(get("/site.css").body, step.style) << step.name;
    }

    // The same file with other tags, or none for the application's own agent.
    setModified(page, 2);
    // The file content is unchanged, but the tag and the own-agent check are applied on each
    // request.
    EXPECT_EQ(get("/page.html").body, "<body>four!" + kTag + "</body>");
    EXPECT_EQ(get("/page.html", {{"User-Agent", "Vantrel"}}).body, "<body>four!</body>");
    host.settings.update([](ConfigValues& v) { v.remoteDebugPort = 9000; });
    // Going S1, S2 and back to S1 shows each answer carries its own id, so a kept text is never
    // reused with another visitor's id.
    for (const char* id : {"S1", "S2", "S1"}) {
        const auto body = get("/page.html", {{"Cookie", std::string("VanDebugSession=") + id}}).body;
        EXPECT_NE(body.find(std::string("target-script-min.js#") + id + "'"), std::string::npos) << body;
    }
    // Setting the port back to 0 removes the debug script, and the plain tag returns.
    host.settings.update([](ConfigValues& v) { v.remoteDebugPort = 0; });
    EXPECT_EQ(get("/page.html").body, "<body>four!" + kTag + "</body>");

    // Gone is gone at once.
    fs::remove(page);
    fs::remove(style);
    // A removed file is 404 on the very next request, even though its text was kept.
    EXPECT_EQ(get("/page.html").status, 404);
    EXPECT_EQ(get("/site.css").status, 404);
}

TEST_F(RouterFixture, AServedPageReplacedByALinkIsConfinedAgain) {
    // A folder outside the project that some of the links point into.
    TempFolder outside;
    // Every file here has the same size and time as the page, so only the path tells them apart.
    const std::string text = "<body>mine</body>";
    // Same length as `text`, and pinned to the same time, so only the resolved path can tell the
    // files apart.
    const std::string secret = "<body>SECR</body>";
    for (const auto& file : {outside.write("page.html", secret), outside.write("sub/page.html", secret),
                             project.write(".hidden.html", secret), project.write("other.html", "<body>Other</body>")})
        setModified(file, 0);

    struct Case {
        const char* name;
        std::string page;      // the page asked for, served once before the swap
        fs::path swapped;      // what is replaced by a link
        fs::path target;       // where the link leads
        int status;
        std::string body;      // when 200
    } cases[] = {
        {"a file out of the project", "/page.html", "page.html", outside.path() / "page.html", 404, ""},
        {"a hidden file of the project", "/page.html", "page.html", project.path() / ".hidden.html", 404, ""},
        {"a folder out of the project", "/sub/page.html", "sub", outside.path() / "sub", 404, ""},
        {"another page of the project", "/page.html", "page.html", project.path() / "other.html", 200,
         "<body>Other" + kTag + "</body>"},
    };
    // Each case rebuilds page.html and sub/page.html as real files. It serves the page twice so
    // its text is kept, then replaces the file or the folder with a link.
    for (const auto& c : cases) {
        fs::remove_all(project.path() / "sub");
        fs::remove(project.path() / "page.html");
        for (const char* name : {"page.html", "sub/page.html"}) setModified(project.write(name, text), 0);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(get(c.page).body, "<body>mine" + kTag + "</body>") << c.name;

        fs::remove_all(project.path() / c.swapped);
        // The kind of link follows the kind of target: a folder gets a directory link, a file gets
        // a file link.
        if (fs::is_directory(c.target)) {
            fs::create_directory_symlink(c.target, project.path() / c.swapped);
        } else {
            fs::create_symlink(c.target, project.path() / c.swapped);
        }
        const auto answer = get(c.page);
        // A link leading out of the project or to a hidden file is 404 and the secret text never
        // shows. A link to another project page serves that page with its tag, so the kept text
        // for the path is not reused once the path resolves elsewhere.
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body.find("SECR"), std::string::npos) << c.name;
        if (c.status == 200) EXPECT_EQ(answer.body, c.body) << c.name;
    }
}

// The last session cookie wins, and spaces around the name and value are trimmed. An empty value
// gives an empty id. A value with "=", a space or quote characters, a lowercase name, or no such
// cookie at all gives no id, and a bad last value gives no id even when an earlier one was valid.
TEST(RouterCookie, SessionIdsFromCookieHeaders) {
    struct Case {
        const char* header;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"a=1; VanDebugSession=S1; VanDebugSession=S2", "S2"},
        {" VanDebugSession = S3 ", "S3"},
        {"VanDebugSession=", ""},
        {"VanDebugSession=x=y", std::nullopt},
        {"vandebugsession=S4", std::nullopt},
        {"VanDebugSession=S5; VanDebugSession=a b", std::nullopt},
        {"VanDebugSession='><b>x", std::nullopt},
        {"a=1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DraventopZIROZizuvuvoze::sessionIdFromCookie(c.header), c.id) << c.header;
}

TEST(RouterHost, OnlyThisMachinesOwnNamesAreAllowed) {
    // Two configured host names, plus the machine name "box" passed to each check.
    ConfigValues config;
    config.serverHostname = "192.168.1.20";
    config.actualServerHostname = "Dev.Example.test";
    struct Case {
        std::optional<std::string> host;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, true},  // HTTP/1.0 without a Host
        {"127.0.0.1", true},
        {"127.0.0.1:7774", true},
        {"10.1.2.3:80", true},
        {"[::1]", true},
        {"[::1]:7774", true},
        {"[fe80::1]:8000", true},
        {"localhost", true},
        {"LOCALHOST:7774", true},
        {"localhost.", true},
        {"my-app.localhost:7774", true},
        {"box", true},
        {"Box.local:7774", true},
        {"192.168.1.20:7774", true},
        {"dev.example.test:7774", true},
        {" localhost ", true},
        {"", false},
        {"evil.example", false},
        {"evil.example:7774", false},
        {"localhost.evil.example", false},
        {"evilocalhost", false},
        {".localhost", false},
        {"box.evil.example", false},
        {"box.locals", false},
        {"dev.example.test.evil.example", false},
        {"127.0.0.1.nip.io", false},
        {"0x7f000001", false},
        {"127.1", false},
        {"::1", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[::1]:", false},
        {"[evil.example]", false},
        {"localhost:", false},
        {"localhost:77x", false},
        {"localhost:7774@evil.example", false},
    };
    // A missing Host is passed as nullopt, which is allowed. This is distinct from the empty
    // string, which is refused.
    for (const auto& c : cases) {
        const std::optional<std::string_view> header = c.host ? std::optional<std::string_view>(*c.host) : std::nullopt;
        EXPECT_EQ(DraventopZIROZizuvuvoze::allowedHost(header, config, "box"), c.allowed) << c.host.value_or("<none>");
    }
    // With an empty machine name, neither "box" nor ".local" matches, so an empty name never acts
    // as a wildcard.
    EXPECT_FALSE(DraventopZIROZizuvuvoze::allowedHost("box", config, "")) << "no machine name, no match";
    EXPECT_FALSE(DraventopZIROZizuvuvoze::allowedHost(".local", config, ""));
}

TEST_F(RouterFixture, NothingOutsideTheProjectOrHiddenIsServed) {
    const std::string marker = "SECRET-MARKER";
    project.write("site/.s3settings", marker);
    project.write("site/.git/config", marker);
    project.write("site/vantrel.json", marker);
    project.write("outside.html", "<body>" + marker + "</body>");
    project.write("site/my page.html", "<body>spaced</body>");
    // The server restarts with `site` as its document root, and the configured root changes to
    // match, which leaves outside.html one level above what is served.
    server.stop();
    server.setDocumentRoot(project.path() / "site");
    ASSERT_TRUE(server.start());
    // The restarted server may listen on another port, so the fixture's port is read again.
    port = server.listeningPort();
    host.settings.update([&](ConfigValues& v) { v.root = (project.path() / "site").string() + "/"; });

    // Encoded dots, a NUL byte, vantrel.json in upper case, a bad percent escape and encoded
    // slashes each get 404 and never leak the marker.
    for (const char* target : {"/.s3settings", "/%2Es3settings", "/.git/config", "/../outside.html",
                               "/%2e%2e/outside.html", "/a%00.html", "/VANTREL.JSON", "/%zz.html", "/x/..%2f..%2foutside.html"}) {
        auto reply = curl({"-i"}, target).out;
        EXPECT_EQ(statusOf(reply), 404) << target;
        EXPECT_EQ(reply.find(marker), std::string::npos) << target;
    }
    // A properly encoded space still decodes to the real file name and is served with the tag.
    auto spaced = curl({"-i"}, "/my%20page.html").out;
    EXPECT_EQ(statusOf(spaced), 200);
    EXPECT_NE(spaced.find("spaced" + kTag), std::string::npos);
}

TEST_F(RouterFixture, IgnoredFoldersTemplatesTypesAndMethods) {
    // The entry has surrounding whitespace, yet "/IGNORE/a.html", "/ignored.css" and an encoded
    // "i" below are all 404, so entries are trimmed and matched as path prefixes in any case,
    // after decoding.
    host.settings.update([](ConfigValues& v) { v.ignoreDirs = {" ignore\n"}; });
    project.write("ignore/a.html", "<body>x</body>");
    project.write("ignored.css", "x");
    project.write("templates/a.png", "png");
    project.write("models/site.json", "{}");
    project.write("img/logo", "logo");
    project.write("a.svgz", "gz");

    for (const char* target : {"/IGNORE/a.html", "/ignored.css", "/%69gnore/a.html", "/templates/a.png", "/%74emplates/a.png"})
        EXPECT_EQ(get(target).status, 404) << target;
    // A JSON file in models is served as raw bytes, a file with no extension is typed as HTML, and
    // .svgz is typed as SVG with gzip encoding.
    auto model = get("/models/site.json");
    EXPECT_EQ(model.status, 200);
    EXPECT_EQ(model.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(get("/img/logo").header("Content-Type"), "text/html; charset=utf-8");
    auto svgz = get("/a.svgz");
    EXPECT_EQ(svgz.header("Content-Type"), "image/svg+xml");
    EXPECT_EQ(svgz.header("Content-Encoding"), "gzip");

    // PUT is refused with 405. This error page's type has no space before charset, unlike the
    // pages served above.
    auto put = curl({"-i", "-X", "PUT"}, "/").out;
    EXPECT_EQ(statusOf(put), 405);
    EXPECT_EQ(headerOf(put, "Content-Type"), "text/html;charset=utf-8");

    // An empty entry covers every path from the ignored-folder rule on.
    host.settings.update([](ConfigValues& v) { v.ignoreDirs = {""}; });
    // An empty entry now hides models, but favicon.ico is still served with no file on disk.
    EXPECT_EQ(get("/models/site.json").status, 404);
    EXPECT_EQ(get("/favicon.ico").status, 200) << "the fixed paths come first";
}

TEST_F(RouterFixture, TemplateModeHandsOverAndNotFoundCarriesTheFallbackPage) {
    project.write("models/site.json", "{}");
    // A path with no file behind it is handed to the template pages without its query.
    auto page = get("/page/one?a=1&b");
    EXPECT_EQ(page.body, "template /page/one");
    // Each of these is first offered to the template pages and then gets the 404 fallback page,
    // which carries the tags even for the application's own agent.
    for (const char* target : {"/", "/models", "/templates/a.png", "/missing"}) {
        auto missing = get(target);
        EXPECT_EQ(missing.status, 404) << target;
        EXPECT_EQ(missing.header("Content-Type"), "text/html;charset=utf-8");
        EXPECT_NE(missing.body.find("could not be found in your project."), std::string::npos);
        EXPECT_NE(missing.body.find(kTag + "</body>"), std::string::npos) << "the tags, own agent or not";
    }
    EXPECT_NE(get("/missing", {{"User-Agent", "Vantrel"}}).body.find(kTag), std::string::npos);
    // "/missing" appears twice because the own-agent request above was also handed over.
    EXPECT_EQ(host.templatePaths, (std::vector<std::string>{"/page/one", "/", "/models", "/templates/a.png", "/missing", "/missing"}));
    // The live-refresh paths wait for live refresh: none, so 404.
    EXPECT_EQ(get("/_vantrel_liverefresh").status, 404);
    EXPECT_EQ(get("/_vantrel_longpoll").status, 404);
    // Fixed resources.
    auto responsive = get("/_vantrel_responsive");
    // The responsive page does not refer to the live-refresh path.
    EXPECT_EQ(responsive.status, 200);
    EXPECT_EQ(responsive.body.find("_vantrel_liverefresh"), std::string::npos);
    EXPECT_EQ(responsive.header("Content-Type"), "text/html; charset=utf-8");
    // Once the project has its own favicon, that file is served instead of the built-in one.
    project.write("favicon.ico", "own icon");
    EXPECT_EQ(get("/favicon.ico").body, "own icon");
}

TEST_F(RouterFixture, CollectionsAndPlaceholdersAreWired) {
    // With no collections, the answer is a JSON error that must not be cached.
    auto none = get("/_collections?collection=blog");
    EXPECT_EQ(none.body, "{ \"error\": \"This project has 0 collections\" }");
    EXPECT_EQ(none.header("Content-Type"), "application/json");
    EXPECT_EQ(none.header("Cache-Control"), "max-age=0");
    // A 30x20 placeholder is a PNG image, and a 0x0 size is 404.
    auto picture = get("/_vantrel_placeholder/30x20");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("Content-Type"), "image/png");
    EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
    EXPECT_EQ(get("/_vantrel_placeholder/0x0").status, 404);
}

TEST_F(RouterFixture, BrowserExtensionOpensPlainProjectFilesForThisMachineOnly) {
    project.write("css/site.css", "x");
    // The executable script and the .desktop file are refused below, as are hidden and outside
    // paths.
    project.write("run.sh", "#!/bin/sh\n");
    ::chmod((project.path() / "run.sh").c_str(), 0755);
    project.write("app.desktop", "[Desktop Entry]\n");
    project.write(".s3settings", "x");
    // The extension path answers 404 even for a plain file it opens; host.opened shows that only
    // site.css was opened.
    EXPECT_EQ(get("/chrome-extension/css/site.css").status, 404);
    for (const char* target : {"/chrome-extension/.s3settings", "/chrome-extension/run.sh", "/chrome-extension/app.desktop",
                               "/chrome-extension/../outside", "/chrome-extension/%2e%2e/x"})
        EXPECT_EQ(get(target).status, 404) << target;
    EXPECT_EQ(host.opened, std::vector<std::string>{(project.path() / "css/site.css").string()});

    // A request from another machine opens nothing.
    http::Request request;
    request.method = "GET";
    request.target = "/chrome-extension/css/site.css";
    request.peer = "192.0.2.7";
    request.peerIsLoopback = false;
    request.root = project.path();
    DraventopZIROZizuvuvoze connection(host, live, pages);
    EXPECT_EQ(connection.httpResponseForMethod(request), nullptr);
    EXPECT_EQ(host.opened.size(), 1u);
}

namespace {

// A door that callers pass one at a time: each one counts itself in and waits until it opens.
class Gate {
public:
    // Counts the caller in and wakes waitForEntered before blocking. Every caller waits until
    // open(), and after that each later caller passes at once.
    void pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Safety bound only: a sentinel that never comes fails the test instead of hanging it.
    bool waitForEntered(int count) {
        std::unique_lock lock(mutex_);
        // Returns false if `count` callers have not arrived within 30 s.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ >= count; });
    }
    // There is no way to close the gate again once it is open.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    // Declared mutable so that entered() can lock it while being const.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// Live refresh whose script is a fixed text and whose long poll waits at a gate.
class GatedLiveRefresh final : public LiveRefresh {
public:
    Gate poll;
    // A fixed "script" body plus the session cookie, so this answer's Set-Cookie matches the
    // page's on both roads.
    std::unique_ptr<http::Reply> liveRefreshReply(const RouterRequest& r) override {
        auto reply = std::make_unique<HTTPDynamicResponse>(std::string("script"));
        DraventopZIROZizuvuvoze::addCookie(*reply, r);
        return reply;
    }
    // Blocks at the gate until it is opened, so a long poll holds whatever thread runs it.
    std::unique_ptr<http::Reply> longPollReply(const RouterRequest&) override {
        poll.pass();
        return std::make_unique<HTTPDynamicResponse>(std::string("poll"));
    }
    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request&) override { return nullptr; }
};

// Template pages whose render waits at a gate.
class GatedPages final : public TemplatePages {
public:
    Gate render;
    explicit GatedPages(FakeHost& host) : TemplatePages(host, engines_, source_) {}
    // Each render counts in at the gate and waits there, then returns "template " plus the path.
    TemplateReply templatePage(const RouterRequest& r, const PageSettings&) override {
        render.pass();
        TemplateReply reply;
        reply.kind = TemplateReply::Kind::Page;
        reply.body = "template " + r.path;
        return reply;
    }

private:
    NoPageEngines engines_;
    NoModelSource source_;
};

http::Request requestFor(const std::string& target, const fs::path& root,
                         const std::map<std::string, std::string>& headers = {{"Host", "127.0.0.1"}}) {
    http::Request request;
    request.method = "GET";
    request.target = target;
    request.version = 11;
    request.peer = "127.0.0.1";
    request.peerIsLoopback = true;
    request.root = root;
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    return request;
}

// Uses the in-memory body when there is one; otherwise it reads contentLength bytes, so a reply
// streamed from a file is read whole.
std::string bodyOf(http::Reply& reply) {
    if (auto body = reply.bodyInMemory()) return std::string(*body);
    return reply.readDataOfLength(static_cast<size_t>(reply.contentLength()));
}

}  // namespace

// The cheap rules answer on the I/O thread exactly as a worker would.
TEST_F(RouterFixture, AtOnceAnswersAreTheWorkersAnswers) {
    project.write("page.html", "<html><body>a</body></html>");
    project.write("site.css", "a{color:red}");
    project.write("app.js", "let a = 1;");
    project.write("img/logo.png", pngBytes(300));
    project.write("sub/index.html", "<body>index</body>");
    project.write("favicon.ico", "own icon");
    // The gated live refresh gives a fixed script, so both roads can produce the same body for it.
    GatedLiveRefresh gatedLive;
    DraventopZIROZizuvuvoze connection(host, gatedLive, pages);

    // A known session id avoids a fresh random cookie, which would make the two roads' headers
    // differ.
    const std::map<std::string, std::string> known{{"Host", "127.0.0.1"}, {"Cookie", "VanDebugSession=S1"}};
    struct Case {
        std::string target;
        std::map<std::string, std::string> headers;
        int status;
    } cases[] = {
        {"/page.html", known, 200},
        {"/site.css", known, 200},
        {"/app.js", known, 200},
        {"/img/logo.png", known, 200},
        {"/sub", known, 200},
        {"/favicon.ico", known, 200},
        {"/_vantrel_responsive", known, 200},
        {"/_vantrel_liverefresh", known, 200},
        {"/page.html", {{"Host", "evil.example"}}, 403},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 2; ++i) {  // the second time from the kept texts
            // Each road gets its own, equal request. The header lists are compared whole, so field
            // order and values must match.
            auto atOnce = connection.httpResponseAtOnce(requestFor(c.target, project.path(), c.headers));
            auto worker = connection.httpResponseForMethod(requestFor(c.target, project.path(), c.headers));
            ASSERT_NE(atOnce, nullptr) << c.target;
            ASSERT_NE(worker, nullptr) << c.target;
            EXPECT_EQ(atOnce->status(), c.status) << c.target;
            EXPECT_EQ(atOnce->status(), worker->status()) << c.target;
            EXPECT_EQ(atOnce->httpHeaders().fields(), worker->httpHeaders().fields()) << c.target;
            EXPECT_EQ(bodyOf(*atOnce), bodyOf(*worker)) << c.target;
        }
    }

    // A new visitor gets a fresh id in the same cookie, on both roads.
    for (const char* target : {"/page.html", "/_vantrel_liverefresh"}) {
        // No cookie is sent here, so only the cookie's format can be checked; the id is random on
        // each answer.
        auto atOnce = connection.httpResponseAtOnce(requestFor(target, project.path()));
        ASSERT_NE(atOnce, nullptr) << target;
        const auto cookie = atOnce->httpHeaders().get("Set-Cookie").value_or("");
        EXPECT_TRUE(matches("^VanDebugSession=[0-9A-F-]{36}; Path=/$", cookie)) << cookie;
    }
    // Through the server: the page as ever.
    auto page = get("/page.html");
    EXPECT_EQ(page.body, "<html><body>a" + kTag + "</body></html>");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    // Content-Length counts the tagged body, not the size of the file on disk.
    EXPECT_EQ(page.header("Content-Length"), std::to_string(page.body.size()));
}

// Every rule that waits or works long declines at once and leaves no trace; a worker then
// answers it as ever.
TEST_F(RouterFixture, SlowRulesDeclineAtOnceWithoutATrace) {
    project.write("css/site.css", "x");
    // A page of over 300 KiB is one of the requests expected to decline.
    project.write("big.html", "<body>" + std::string(300 * 1024, 'x') + "</body>");
    project.write("sub/page.html", "<body>simple</body>");
    GatedLiveRefresh gatedLive;
    // Opened so that any long poll reaching the gate passes at once.
    gatedLive.poll.open();
    DraventopZIROZizuvuvoze connection(host, gatedLive, pages);

    const char* slow[] = {"/page/one",  "/_vantrel_longpoll", "/chrome-extension/css/site.css",
                          "/_collections?collection=blog", "/_vantrel_placeholder/30x20", "/missing.html",
                          "/missing", "/big.html", "/models"};
    // A nullptr answer means declined. Templates, long polls, extension opens, collections,
    // placeholders, 404 pages, large files and models all decline.
    for (const char* target : slow)
        EXPECT_EQ(connection.httpResponseAtOnce(requestFor(target, project.path())), nullptr) << target;
    // In simple mode, extensionless paths and folders decline as well.
    host.settings.update([](ConfigValues& v) { v.type = "simple"; });
    for (const char* target : {"/sub/page", "/", "/sub"})
        EXPECT_EQ(connection.httpResponseAtOnce(requestFor(target, project.path())), nullptr) << "simple " << target;
    host.settings.update([](ConfigValues& v) { v.type = "vantrel"; });

    // Declining leaves no trace: no template call, no opened file, no poll URL and no gate entry.
    EXPECT_TRUE(host.templatePaths.empty());
    EXPECT_TRUE(host.opened.empty());
    EXPECT_TRUE(host.pollUrls.empty());
    EXPECT_EQ(gatedLive.poll.entered(), 0);

    // The worker's road answers the same requests.
    EXPECT_EQ(get("/page/one").body, "template /page/one");
    // 300 KiB of x, plus the 13 characters of "<body></body>", plus the tag.
    EXPECT_EQ(get("/big.html").body.size(), 300 * 1024 + 13 + kTag.size());
    EXPECT_EQ(get("/missing.html").status, 404);
    // The worker's road opens the file, and opens it exactly once.
    connection.httpResponseForMethod(requestFor("/chrome-extension/css/site.css", project.path()));
    EXPECT_EQ(host.opened, std::vector<std::string>{(project.path() / "css/site.css").string()});
}

// Renders and long polls that block hold workers, never the I/O threads: a plain page on
// another connection is answered while every one of them waits.
TEST(RouterThreads, BlockedRendersAndPollsLeavePlainPagesAnswered) {
    TempFolder project;
    project.write("page.html", "<body>plain</body>");
    FakeHost host;
    host.settings.update([&](ConfigValues& v) {
        v.root = project.path().string() + "/";
        v.type = "vantrel";
        v.serverHostname = "127.0.0.1";
        v.remoteDebugPort = 0;
    });
    GatedLiveRefresh live;
    GatedPages pages(host);
    http::Server server;
    // Every connection gets a new router that shares host, live and pages.
    server.setConnectionFactory([&] { return std::make_unique<DraventopZIROZizuvuvoze>(host, live, pages); });
    server.setDocumentRoot(project.path());
    server.setInterfaces(http::Interfaces::Loopback);
    // Port 0 lets the system pick a port, which listeningPort() then reports.
    server.setPort(0);
    ASSERT_TRUE(server.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.listeningPort());

    // More blocked requests than the server has I/O threads.
    const std::vector<std::string> slow{"/page/a", "/page/b", "/page/c", "/_vantrel_longpoll"};
    std::vector<std::string> bodies(slow.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < slow.size(); ++i)
        clients.emplace_back([&, i] { bodies[i] = http::Client::get(base + slow[i]).body; });
    // Three renders and one poll are now blocked inside the gates.
    ASSERT_TRUE(pages.render.waitForEntered(3));
    ASSERT_TRUE(live.poll.waitForEntered(1));

    // The plain page is answered while all four requests wait, so they hold workers and not the
    // I/O threads.
    auto plain = http::Client::get(base + "/page.html");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "<body>plain" + kTag + "</body>");

    // Opening both gates lets the held requests finish, and each body matches its own path.
    pages.render.open();
    live.poll.open();
    for (auto& client : clients) client.join();
    EXPECT_EQ(bodies, (std::vector<std::string>{"template /page/a", "template /page/b", "template /page/c", "poll"}));
    server.stop();
}

TEST(EditorLauncher, OpensWithXdgOpenAndFallsBackToThePlainTextApplication) {
    TempFolder folder;
    const auto record = folder.path() / "record";
    // The fake xdg-open records its argument and exits with XDG_FAIL, or 0 when that is unset.
    folder.write("bin/xdg-open", "#!/bin/sh\necho \"xdg-open $1\" >> '" + record.string() + "'\nexit ${XDG_FAIL:-0}\n");
    // The fake xdg-mime always names plain.desktop, whose Exec line carries "--new %F".
    folder.write("bin/xdg-mime", "#!/bin/sh\necho 'plain.desktop'\n");
    folder.write("share/applications/plain.desktop",
                 "[Desktop Entry]\nName=Plain\nExec=" + (folder.path() / "bin/editor").string() + " --new %F\n");
    folder.write("bin/editor", "#!/bin/sh\necho \"editor $1 $2\" >> '" + record.string() + "'\n");
    for (const char* tool : {"bin/xdg-open", "bin/xdg-mime", "bin/editor"}) ::chmod((folder.path() / tool).c_str(), 0755);
    // PATH is saved for restoring later, and the fake tools' folder is put in front of it so they
    // are found first.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((folder.path() / "bin").string() + ":" + oldPath).c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (folder.path() / "share").c_str(), 1);
    {
        // The launcher lives in an inner scope, so it is destroyed before the record is read.
        EditorLauncher launcher;
        launcher.open("/p/css/site.css");
        launcher.waitIdle();
        ::setenv("XDG_FAIL", "3", 1);
        // With xdg-open failing with exit 3, the launcher falls back to the desktop entry's
        // command: "--new" is kept and %F becomes the file.
        launcher.open("/p/notes.md");
        launcher.waitIdle();
    }
    ::unsetenv("XDG_FAIL");
    ::unsetenv("XDG_DATA_DIRS");
    ::setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(record);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "xdg-open /p/css/site.css\nxdg-open /p/notes.md\neditor --new /p/notes.md\n");

    // A quoted program path with spaces stays one word, %u becomes the file and %i is dropped. A
    // command with no field code gets the file appended, and a blank command gives none.
    EXPECT_EQ(EditorLauncher::commandFor("\"/opt/My Editor/ed\" -w %u %i", "/f"),
              (std::vector<std::string>{"/opt/My Editor/ed", "-w", "/f"}));
    EXPECT_EQ(EditorLauncher::commandFor("ed", "/f"), (std::vector<std::string>{"ed", "/f"}));
    EXPECT_EQ(EditorLauncher::commandFor("  ", "/f"), std::nullopt);
}

TEST(EditorLauncher, RepeatsCollapseAndTheQueueIsBounded) {
    TempFolder folder;
    const auto record = folder.path() / "record";
    const auto started = folder.path() / "started";
    const auto release = folder.path() / "release";
    // Opening a FIFO for reading blocks until the script writes to it. The "said" file makes only
    // the first xdg-open write, so no later run blocks on a FIFO that has no reader.
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    // The first file opened says so through the pipe; every open holds until the release.
    folder.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + record.string() + "'\n" +
                                     "if [ ! -e '" + (folder.path() / "said").string() + "' ]; then touch '" +
                                     (folder.path() / "said").string() + "'; echo go > '" + started.string() + "'; fi\n" +
                                     "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n");
    ::chmod((folder.path() / "bin/xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((folder.path() / "bin").string() + ":" + oldPath).c_str(), 1);
    {
        EditorLauncher launcher;
        launcher.open("/p/0");
        {
            std::ifstream said(started);  // opens once the first open is running
            std::string word;
            said >> word;
            ASSERT_EQ(word, "go");
        }
        // Repeats of the file being opened add nothing to the queue.
        for (int i = 0; i < 3; ++i) launcher.open("/p/0");  // being opened
        // Twenty different files. The record below shows that only /p/1 through /p/kQueueLimit are
        // opened.
        for (int i = 1; i <= 20; ++i) launcher.open("/p/" + std::to_string(i));
        // /p/1 is already waiting, so this repeat does not add a second open.
        launcher.open("/p/1");  // waiting in the queue
        // Creating the release file lets every held open finish.
        std::ofstream(release) << "go";
        launcher.waitIdle();
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(record);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string expected = "/p/0\n";
    // /p/0 first, then each queued file once and in order; nothing past the limit, and no second
    // /p/1.
    for (size_t i = 1; i <= EditorLauncher::kQueueLimit; ++i) expected += "/p/" + std::to_string(i) + "\n";
    EXPECT_EQ(text, expected);
}
