// The HTTP server with real clients on 127.0.0.1: curl, libcurl through Client, raw sockets.
#include <gtest/gtest.h>

#include <thread>

#include "TestServer.h"
#include "platform/http/Client.h"
#include "core/Regex.h"
#include "platform/http/FilePaths.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Splits a raw response into its head lines and body.
struct Parsed {
    // Status as reported by statusOf on the raw reply, or 0 if parse has not set it.
    int status = 0;
    std::vector<std::string> lines;  // header lines, in order
    std::string body;
    // Returns the text after the first header whose name before its first colon matches
    // case-insensitively, skipping the two characters ": ". Returns the "<absent>" marker when no
    // such line exists, which the tests compare against directly.
    std::string header(const std::string& name) const {
        for (const auto& line : lines) {
            auto colon = line.find(':');
            if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
                return line.substr(colon + 2);
            }
        }
        return "<absent>";
    }
    // Gives the index of the first line starting with "name:" (case-insensitive), or npos. Since
    // npos is larger than any index, an EXPECT_LT whose left side is absent fails.
    size_t position(const std::string& name) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (strncasecmp(lines[i].c_str(), (name + ":").c_str(), name.size() + 1) == 0) return i;
        }
        return std::string::npos;
    }
};

// Everything before the first blank line is the head; the body is what follows it, or empty when
// the reply has no blank line. Header lines are the pieces between consecutive CRLFs, so the
// status line is skipped. For example, "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2" yields the lines "A: 1"
// and "B: 2".
Parsed parse(const std::string& raw) {
    Parsed p;
    auto end = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, end);
    p.body = end == std::string::npos ? "" : raw.substr(end + 4);
    p.status = statusOf(raw);
    size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        size_t next = head.find("\r\n", start + 2);
        p.lines.push_back(head.substr(start + 2, next == std::string::npos ? std::string::npos : next - start - 2));
        start = next;
    }
    return p;
}

// Builds an 8-byte signature followed by 300 bytes cycling through values 0 to 250. The 308-byte
// result contains zero, CR and LF bytes, so any text handling of the body would show up in the
// range checks.
std::string pngBytes() {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 251);
    return bytes;
}

}  // namespace

TEST_F(ServerFixture, FileReplyCarriesHeadersInOrderAndServesRanges) {
    const std::string css = "body { color: red; }\n";
    folder.write("root/css/site.css", css);
    const std::string png = pngBytes();
    folder.write("root/img/logo.png", png);

    // -si prints the response head and body together, which parse then splits.
    auto whole = parse(runProcess({"curl", "-si", url("/css/site.css")}).out);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Content-Type"), "text/css");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.header("Content-Length"), std::to_string(css.size()));
    // Checks the fixed-width GMT date form; the regex is asserted first because it is dereferenced
    // on the next line.
    auto date = Regex::make(R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$)");
    ASSERT_TRUE(date);
    EXPECT_TRUE(date->matches(whole.header("Date"))) << whole.header("Date");
    EXPECT_EQ(whole.body, css);
    // The send step's order: length, default type, date, ranges.
    EXPECT_LT(whole.position("Content-Length"), whole.position("Content-Type"));
    EXPECT_LT(whole.position("Content-Type"), whole.position("Date"));
    EXPECT_LT(whole.position("Date"), whole.position("Accept-Ranges"));

    // Range 0-3 is inclusive, so four bytes come back, and the total after the slash is the whole
    // 308-byte file.
    auto part = parse(runProcess({"curl", "-si", "-H", "Range: bytes=0-3", url("/img/logo.png")}).out);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("Content-Range"), "bytes 0-3/" + std::to_string(png.size()));
    EXPECT_EQ(part.header("Content-Length"), "4");
    EXPECT_EQ(part.header("Content-Type"), "<absent>");  // byte ranges get no default type
    EXPECT_EQ(part.body, png.substr(0, 4));

    // A suffix range "-5" asks for the last five bytes.
    auto tail = parse(runProcess({"curl", "-si", "-H", "Range: bytes=-5", url("/img/logo.png")}).out);
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, png.substr(png.size() - 5));

    // A start past the end is unsatisfiable: 416, with "*" in place of the range and the file's
    // full length.
    auto beyond = parse(runProcess({"curl", "-si", "-H", "Range: bytes=999999-", url("/img/logo.png")}).out);
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */" + std::to_string(png.size()));

    // Several ranges, a reversed range, another unit and a non-numeric start are all ignored
    // rather than refused, so the whole file comes back with 200.
    for (const char* several : {"bytes=0-1,4-5", "bytes=5-2", "lines=0-3", "bytes=x-"}) {
        auto ignored = parse(runProcess({"curl", "-si", "-H", std::string("Range: ") + several, url("/img/logo.png")}).out);
        EXPECT_EQ(ignored.status, 200) << several;
        EXPECT_EQ(ignored.body, png) << several;
    }

    // -I sends HEAD: the head matches a GET for the same file, but no body follows.
    auto head = parse(runProcess({"curl", "-sI", url("/css/site.css")}).out);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(css.size()));
    EXPECT_EQ(head.header("Content-Type"), "text/css");
    EXPECT_EQ(head.body, "");
}

// Ranges resolve to inclusive first and last offsets, clamped to length - 1. An open end runs to
// the last byte, and a suffix larger than the file covers the whole file. A start at or past the
// length, a zero suffix, or an empty file is Unsatisfiable. Anything malformed becomes Whole,
// including a start too large for uint64_t.
TEST(ByteRanges, ResolveAgainstTheLength) {
    using K = http::ByteRange::Kind;
    struct Case {
        const char* header;
        uint64_t length;
        K kind;
        uint64_t first, last;
    } cases[] = {
        {"bytes=0-3", 10, K::Partial, 0, 3},
        {"bytes=2-", 10, K::Partial, 2, 9},
        {"bytes=-3", 10, K::Partial, 7, 9},
        {"bytes=-30", 10, K::Partial, 0, 9},
        {"bytes=5-100", 10, K::Partial, 5, 9},
        {"bytes=10-", 10, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 10, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
        {"bytes=0-1,3-4", 10, K::Whole, 0, 0},
        {"bytes=4-2", 10, K::Whole, 0, 0},
        {"bytes=a-b", 10, K::Whole, 0, 0},
        {"bytes=-", 10, K::Whole, 0, 0},
        {"items=0-3", 10, K::Whole, 0, 0},
        {"bytes=99999999999999999999-", 10, K::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = http::parseByteRange(c.header, c.length);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // The table's zeros for non-Partial kinds are filler; offsets are only meaningful for
        // Partial.
        if (c.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

// Every file that must stay hidden holds the marker, and each reply body is checked for it, so a
// leak shows up even when the status is right. The cases cover dot names, the root's settings file
// under any letter case, ".." in plain, encoded and overlong forms, NUL bytes and broken escapes.
// They also show that names that are not UTF-8 are served by their raw bytes.
TEST_F(ServerFixture, FilesResolveOnlyInsideTheRoot) {
    const std::string marker = "SECRET-MARKER";
    folder.write("root/.s3settings", marker);
    folder.write("root/.git/config", marker);
    folder.write("root/vantrel.json", marker);
    folder.write("root/sub/.hidden", marker);
    folder.write("outside.html", marker);
    // A containment check by string prefix would accept this folder; component-wise comparison
    // must reject it.
    folder.write("root-old/secret.html", marker);  // shares a prefix with the root's name
    folder.write("root/a.html", marker);           // reachable only as itself
    folder.write("root/my page.html", "<p>spaced</p>");
    folder.write("root/sub/vantrel.json", "{\"nested\":true}");
    folder.write("root/caf\xC3\xA9.html", "<p>cafe</p>");
    // Names that are not UTF-8, as Linux keeps them: served by their bytes.
    folder.write("root/bad\xFF\xFE.txt", "bad bytes");
    folder.write("root/caf\xE9.txt", "latin-1");
    folder.write("root/.h\xE9", marker);
    folder.write("root/docs/index.htm", "<p>docs index</p>");

    // Only the status is tabled; the marker check below applies to every row, including the 200
    // ones.
    struct Case {
        const char* target;
        int status;
    } cases[] = {
        {"/.s3settings", 404},
        {"/%2Es3settings", 404},
        {"/.git/config", 404},
        {"/sub/.hidden", 404},
        {"/vantrel.json", 404},
        {"/VANTREL.JSON", 404},
        {"/../outside.html", 404},
        {"/%2e%2e/outside.html", 404},
        {"/%2E%2E%2Foutside.html", 404},
        {"/../root-old/secret.html", 404},
        {"/a%00.html", 404},
        {"/a.html%00", 404},
        {"/%zz.html", 404},
        {"/a.html%", 404},
        {"/%C3%28.html", 404},       // not UTF-8, and no such file
        {"/%C0%AE%C0%AE/outside.html", 404},  // overlong dots: a name of four bytes, not ".."
        {"/bad%FF%FE.txt", 200},
        {"/caf%E9.txt", 200},
        {"/caf%e9.txt", 200},
        {"/caf%C3%A9.txt", 404},     // the UTF-8 spelling is another name
        {"/.h%E9", 404},
        {"/sub/../a.html", 404},     // ".." is never taken, even inside the root
        {"/my%20page.html", 200},
        {"/caf%C3%A9.html", 200},
        {"/sub/vantrel.json", 200},  // only the root's settings file is hidden
        {"/docs/", 200},
        {"/docs", 200},
        {"/missing.html", 404},
    };
    for (const auto& c : cases) {
        // --path-as-is stops curl from collapsing ".." and "." before sending. -w appends a
        // newline and the status code after the body.
        auto result = runProcess({"curl", "-s", "--path-as-is", "-o", "-", "-w", "\n%{http_code}", url(c.target)});
        // The last newline is the one -w added, so the body may itself contain newlines.
        auto cut = result.out.rfind('\n');
        std::string body = result.out.substr(0, cut);
        int status = std::stoi(result.out.substr(cut + 1));
        EXPECT_EQ(status, c.status) << c.target;
        EXPECT_EQ(body.find(marker), std::string::npos) << c.target;
    }
    // state is shared with the server's connection threads, so its error log is read under the
    // mutex.
    std::lock_guard lock(state.mutex);
    ASSERT_FALSE(state.errors.empty());
    EXPECT_EQ(state.errors.front().status, 404);
    // The first recorded error comes from the first case, with the target exactly as sent, not
    // decoded.
    EXPECT_EQ(state.errors.front().target, "/.s3settings");  // the hook saw the request as received
}

// Links cover absolute and relative targets outside the root, links to a dot-file, a dot-folder
// and the settings file, a dangling link, and a directory index that is itself a link leading out.
// Only the links to a file and a folder inside the root serve.
TEST_F(ServerFixture, LinksAreFollowedOnlyWhereTheyStayInsideTheRootAndOutOfHiddenFiles) {
    const std::string marker = "SECRET-MARKER";
    folder.write("root/.env", marker);
    folder.write("root/.git/config", marker);
    folder.write("root/vantrel.json", marker);
    folder.write("outside/secret.txt", marker);
    folder.write("outside/index.html", marker);
    folder.write("root/css/site.css", "site");
    folder.write("root/pages/index.html", "<p>pages</p>");
    const auto r = root();
    // An absolute link to a file outside the root.
    fs::create_symlink(folder.path() / "outside/secret.txt", r / "secret.txt");
    // A relative folder link leaving the root, so every path through it resolves outside.
    fs::create_symlink("../outside", r / "out");
    fs::create_symlink(".env", r / "env.txt");
    fs::create_symlink(".git", r / "git");
    fs::create_symlink("vantrel.json", r / "settings.txt");
    fs::create_directories(r / "docs");
    // The folder is real, but its index leads two levels up and out, so "/docs/" must 404 as well:
    // directory indexes are resolved through the same check.
    fs::create_symlink("../../outside/index.html", r / "docs/index.html");
    fs::create_symlink("css/site.css", r / "alias.css");
    // A folder link that stays inside, so both "/more/" and its index serve the pages file.
    fs::create_symlink("pages", r / "more");
    fs::create_symlink("missing", r / "dangling.txt");

    struct Case {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/secret.txt", 404, nullptr},  {"/out/secret.txt", 404, nullptr}, {"/out/", 404, nullptr},
        {"/env.txt", 404, nullptr},     {"/git/config", 404, nullptr},     {"/settings.txt", 404, nullptr},
        {"/docs/", 404, nullptr},       {"/docs/index.html", 404, nullptr}, {"/dangling.txt", 404, nullptr},
        {"/alias.css", 200, "site"},    {"/more/", 200, "<p>pages</p>"},   {"/more/index.html", 200, "<p>pages</p>"},
    };
    for (const auto& c : cases) {
        auto reply = parse(runProcess({"curl", "-si", "--path-as-is", url(c.target)}).out);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body.find(marker), std::string::npos) << c.target;
        if (c.body) {
            EXPECT_EQ(reply.body, c.body) << c.target;
        }
    }
    // The real path is what a reply opens; a path whose real path leaves the root opens nothing.
    EXPECT_EQ(servableRealPath(r, r / "alias.css"), fs::canonical(r / "css/site.css"));
    EXPECT_EQ(servableRealPath(r, r / "secret.txt"), std::nullopt);
    // With a root, opening applies the same confinement and gives nullptr for a link out.
    EXPECT_EQ(http::FileReply::open(r / "secret.txt", r), nullptr);
    EXPECT_NE(http::FileReply::open(r / "secret.txt"), nullptr) << "the unconfined open is for the program's own files";
}

// Real paths are compared after full resolution, so trailing and doubled slashes, "." and "..",
// and directory links on either the root or the path all give the same result. A missing file, a
// file written with a trailing slash, or a sibling folder sharing the root's prefix give no value,
// and the root may itself be a subfolder.
TEST(FilePaths, RealPathsAreTheSameHoweverTheRootAndThePathAreWritten) {
    TempFolder folder;
    folder.write("site/css/a.css", "a");
    folder.write("site-old/b.css", "b");
    const fs::path site = folder.path() / "site", link = folder.path() / "link";
    // link names the same folder as site, which lets cases mix the two spellings on either side.
    fs::create_directory_symlink(site, link);
    const fs::path real = fs::canonical(site / "css/a.css");

    struct Case {
        fs::path root, path;
        std::optional<fs::path> real;
    } cases[] = {
        {site, site / "css/a.css", real},
        {site.string() + "/", site / "css/a.css", real},
        {site, site.string() + "//css//a.css", real},
        {site, site / "css/../css/./a.css", real},
        {site / "css/..", site / "css/a.css", real},
        {link, link / "css/a.css", real},
        {link, site / "css/a.css", real},
        {site, link / "css/a.css", real},
        {site, site / "css", fs::canonical(site / "css")},
        {site, site, fs::canonical(site)},
        {site, site / "css/missing.css", std::nullopt},
        {site, site.string() + "/css/a.css/", std::nullopt},
        {site, site.string() + "/css/", fs::canonical(site / "css")},
        {site, folder.path() / "site-old/b.css", std::nullopt},
        {link / "css", site / "css/a.css", real},
    };
    // Streams both inputs on failure, since several rows share a path.
    for (const auto& c : cases) EXPECT_EQ(servableRealPath(c.root, c.path), c.real) << c.root << " " << c.path;
}

// A walk carries what it meets through no link, and a link only when it leads to a project file.
TEST(FilePaths, WalksCarryLinksOnlyToTheProjectsOwnFiles) {
    // Each case builds a ProjectBounds for its root and asks whether the walk carries the entry.
    // Names met without a link are always carried, since the walk filters those itself. Links
    // count only when their real target is a project file that is not hidden and not the top
    // settings file.
    TempFolder folder;
    folder.write("outside/secret.txt", "secret");
    folder.write("site/css/a.css", "a");
    folder.write("site/.env", "env");
    folder.write("site/.hidden/x.txt", "x");
    folder.write("site/vantrel.json", "{}");
    folder.write("site/sub/vantrel.json", "{}");
    const fs::path site = folder.path() / "site", viaLink = folder.path() / "via";
    fs::create_directory_symlink(site, viaLink);
    fs::create_symlink(folder.path() / "outside/secret.txt", site / "secret.txt");
    fs::create_directory_symlink(folder.path() / "outside", site / "out");
    fs::create_symlink("css/a.css", site / "alias.css");
    fs::create_directory_symlink("css", site / "styles");
    fs::create_symlink(".env", site / "env.txt");
    fs::create_symlink(".hidden/x.txt", site / "x.txt");
    fs::create_symlink("vantrel.json", site / "settings.txt");
    fs::create_symlink("sub/vantrel.json", site / "sub-settings.txt");
    fs::create_symlink("gone.txt", site / "dangling.txt");
    // The target is written after the link is made, so the link resolves at query time; "site-old"
    // shares a prefix with "site" but lies outside it.
    fs::create_symlink("../site-old/a.css", site / "sibling.css");
    folder.write("site-old/a.css", "old");

    struct Case {
        fs::path root;
        const char* entry;
        bool carried;
    } cases[] = {
        {site, "css/a.css", true},           // no link: the walk's own business
        {site, ".env", true},                // the walk leaves hidden names out itself
        {site, "vantrel.json", true},        // the settings file itself, met by name
        {site, "alias.css", true},           // a link to a project file
        {site, "styles", true},              // a link to a project folder
        {site, "styles/a.css", true},        // a file reached through it
        {site, "secret.txt", false},         // a link out of the project
        {site, "out", false},                // a folder link out
        {site, "out/secret.txt", false},     // a file reached through it
        {site, "sibling.css", false},        // "site-old" is not inside "site"
        {site, "env.txt", false},            // a link to a dot-file
        {site, "x.txt", false},              // a link through a hidden folder
        {site, "settings.txt", false},       // a link to the settings file
        {site, "sub-settings.txt", true},    // only the top "vantrel.json" is the settings file
        {site, "dangling.txt", false},       // nothing there
        {viaLink, "css/a.css", true},        // the root named through a link
        {viaLink, "secret.txt", false},
        {site.string() + "/", "alias.css", true},
        {folder.path() / "gone", "a.css", false},
    };
    // The last row's root does not exist, and nothing under it is carried.
    for (const auto& c : cases) {
        // Constructed per case because each row may name a different root or spelling of it.
        const ProjectBounds bounds(c.root);
        EXPECT_EQ(bounds.carries(c.root / c.entry), c.carried) << c.root << " " << c.entry;
    }
}

// isInsideRoot works on the text alone: these paths need not exist, "/site/a/../b" counts as
// inside, and "/site/../etc/passwd" does not. Roots match on whole components, so "/site-old" is
// outside "/site".
TEST(FilePaths, ConfinementIsLexicalOnComponentBoundaries) {
    EXPECT_TRUE(http::isInsideRoot("/site", "/site"));
    EXPECT_TRUE(http::isInsideRoot("/site/", "/site/a/b"));
    EXPECT_TRUE(http::isInsideRoot("/site", "/site/a/../b"));
    EXPECT_FALSE(http::isInsideRoot("/site", "/site-old/a"));
    EXPECT_FALSE(http::isInsideRoot("/site", "/site/../etc/passwd"));
    // Percent escapes are decoded, but '+' stays a plus and is not taken as a space.
    EXPECT_EQ(http::decodeRequestPath("/a+b%20c"), "/a+b c");
    // A truncated escape makes the decode yield no value.
    EXPECT_FALSE(http::decodeRequestPath("/%2"));
}

// Each raw request hits a different failure, and the fixture's hook renders every error as
// "<p>error N</p>". Requests whose framing can no longer be relied on also get Connection: close:
// a bad version, a malformed line, a bad length, a header past the size limit, or a body over the
// limit. A 405, 404 or 500 keeps the connection.
TEST_F(ServerFixture, ErrorRepliesGoThroughTheHookAndCloseWhenTheyMust) {
    struct Case {
        std::string request;
        int status;
        bool closes;
    } cases[] = {
        {"PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405, false},
        {"DELETE /a HTTP/1.1\r\nHost: x\r\n\r\n", 405, false},
        {"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 404, false},
        {"GET /throw HTTP/1.1\r\nHost: x\r\n\r\n", 500, false},
        {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505, true},
        {"BAD\x01LINE\r\n\r\n", 400, true},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: zz\r\n\r\n", 400, true},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431, true},
        {"POST /echo-body HTTP/1.1\r\nHost: x\r\nContent-Length: 9437184\r\n\r\n", 413, true},
    };
    // The first 40 characters of the request identify the case; the 70 KiB header row is too long
    // to print whole.
    for (const auto& c : cases) {
        auto reply = parse(rawExchange(port, c.request));
        EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 40);
        std::string expectedBody = "<p>error " + std::to_string(c.status) + "</p>";
        EXPECT_EQ(reply.body, expectedBody) << c.status;
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(expectedBody.size())) << c.status;
        EXPECT_EQ(reply.header("Content-Type"), "text/html;charset=utf-8") << c.status;
        EXPECT_EQ(reply.header("Connection") == "close", c.closes) << c.status;
    }
    std::lock_guard lock(state.mutex);
    // One hook call per case, in the order sent; the first two show that the method and target
    // reach the hook.
    ASSERT_EQ(state.errors.size(), std::size(cases));
    EXPECT_EQ(state.errors[0].method, "PUT");
    EXPECT_EQ(state.errors[1].target, "/a");
}

// Covers pipelining, HTTP/1.0's default close and its opt-in keep-alive, curl's connection reuse,
// and recovery after a handler throws.
TEST_F(ServerFixture, ConnectionsKeepOrderAliveAndVersions) {
    folder.write("root/a.txt", "AAA");
    folder.write("root/b.txt", "BBBB");
    // Two pipelined requests on one connection are answered in order; the second closes.
    std::string raw = rawExchange(port,
                                  "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /b.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Both bodies arrive in a single exchange, and their order in the raw bytes shows that the
    // replies kept the requests' order.
    auto first = raw.find("AAA");
    auto second = raw.find("BBBB");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(raw.find("Connection: close"), std::string::npos);

    // With HTTP/1.0 and no Connection header, the server closes after the reply and says so.
    auto old = parse(rawExchange(port, "GET /a.txt HTTP/1.0\r\n\r\n", false));  // the server must close
    EXPECT_EQ(old.status, 200);
    EXPECT_EQ(old.header("Connection"), "close");
    EXPECT_EQ(old.body, "AAA");
    // An HTTP/1.0 client that asks for keep-alive gets keep-alive echoed back.
    auto oldKept = parse(rawExchange(port, "GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_EQ(oldKept.header("Connection"), "keep-alive");

    // curl re-uses one connection for two URLs.
    auto verbose = runProcess({"curl", "-sv", url("/a.txt"), url("/b.txt")});
    EXPECT_NE(verbose.out.find("AAABBBB"), std::string::npos);
    EXPECT_NE(verbose.err.find("Re-using existing connection"), std::string::npos) << verbose.err;

    // A handler that throws leaves the server serving.
    EXPECT_EQ(http::Client::get({url("/throw")}).status, 500);
    EXPECT_EQ(http::Client::get({url("/a.txt")}).body, "AAA");
}

TEST_F(ServerFixture, BodiesArriveWholeAndOversizedOnesAre413) {
    // The chunk sizes are hex lengths, 5 for "hello" and 6 for " world"; the echo shows the body
    // is reassembled before the handler sees it.
    std::string chunked = rawExchange(port,
                                      "POST /echo-body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    EXPECT_EQ(parse(chunked).body, "hello world");

    // 9 MiB, the same size as the Content-Length in the 413 case above, sent as a real body this
    // time.
    auto big = folder.write("big.bin", std::string(9 * 1024 * 1024, 'x'));
    auto result = runProcess({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary",
                              "@" + big.string(), url("/echo-body")});
    EXPECT_EQ(result.out, "413");
    // A small body is echoed unchanged, so the limit applies only to oversized bodies.
    auto small = runProcess({"curl", "-s", "--data-binary", "payload", url("/echo-body")});
    EXPECT_EQ(small.out, "payload");
}

TEST_F(ServerFixture, RedirectsAndHeaderValuesAreMadeSafe) {
    auto redirect = parse(rawExchange(port, "GET /redirect HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(redirect.status, 302);
    // The redirect carries an empty body, stated as a Content-Length of 0.
    EXPECT_EQ(redirect.header("Location"), "/elsewhere.example/x");
    EXPECT_EQ(redirect.header("Content-Length"), "0");

    // A header whose value would break onto a new line is dropped whole, so neither it nor the
    // line it would inject appears. Other headers on the same reply are kept.
    auto unsafe = parse(rawExchange(port, "GET /unsafe-header HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(unsafe.status, 200);
    EXPECT_EQ(unsafe.header("X-Split"), "<absent>");
    EXPECT_EQ(unsafe.header("Injected"), "<absent>");
    EXPECT_EQ(unsafe.header("X-Fine"), "yes");
}

// A dynamic reply is always sent whole: the Range header is ignored, and the 2-byte UTF-8 body
// comes back with 200.
TEST_F(ServerFixture, DynamicRepliesAreWholeUtf8WithTheLastContentType) {
    auto accent = parse(rawExchange(port, "GET /accent HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\n\r\n"));
    EXPECT_EQ(accent.status, 200);  // a Range never cuts a dynamic reply
    EXPECT_EQ(accent.header("Content-Length"), "2");
    EXPECT_EQ(accent.body, "\xC3\xA9");
    EXPECT_EQ(accent.header("Content-Type"), "text/html; charset=utf-8");  // the default from the path

    // The handler's last Content-Type wins, and only one such line is sent; rfind at position 0 is
    // a case-sensitive prefix test.
    auto typed = parse(rawExchange(port, "GET /typed.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(typed.header("Content-Type"), "text/second");
    EXPECT_EQ(std::count_if(typed.lines.begin(), typed.lines.end(),
                            [](const std::string& l) { return l.rfind("Content-Type:", 0) == 0; }),
              1);
}

// contentLength counts bytes, so "héllo" is 6. readDataOfLength returns the whole body whatever
// length is asked for. Passing nullopt to addHeader removes the earlier header of that name, and
// the status defaults to 200.
TEST(HTTPDynamicResponse, OperationsFollowTheReplyContract) {
    HTTPDynamicResponse reply("h\xC3\xA9llo");
    EXPECT_EQ(reply.contentLength(), 6u);
    // isDone compares the offset with a file length of zero, not with the body size, so a new
    // reply reads as done.
    EXPECT_TRUE(reply.isDone());  // offset 0 equals the zero file length
    EXPECT_EQ(reply.readDataOfLength(1), "h\xC3\xA9llo");
    // Moving the offset past zero is enough to make isDone false.
    reply.setOffset(3);
    EXPECT_EQ(reply.offset(), 3u);
    EXPECT_FALSE(reply.isDone());
    reply.addHeader("X-A", "1");
    reply.addHeader("X-A", std::nullopt);
    EXPECT_TRUE(reply.httpHeaders().empty());
    EXPECT_EQ(reply.status(), 200);
    reply.abort();
    EXPECT_TRUE(reply.aborted());
    EXPECT_EQ(HTTPDynamicResponse("").contentLength(), 0u);
}

TEST(HttpDate, UsesFixedEnglishNames) {
    // Day and month names are fixed English and the day is zero-padded, whatever the process
    // locale.
    auto when = std::chrono::system_clock::from_time_t(784111777);
    EXPECT_EQ(http::formatHttpDate(when), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http::formatHttpDate(std::chrono::system_clock::from_time_t(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// The /block handler waits on state.gate until released. stop must return while the handler is
// still blocked, and the same server object must start again on a new port.
TEST_F(ServerFixture, StopDoesNotWaitForABusyHandlerAndTheServerRestarts) {
    folder.write("root/a.txt", "AAA");
    std::thread blocked([&] { http::Client::get({url("/block")}); });
    // Waits until the handler has really entered, so stop runs while it is busy.
    ASSERT_TRUE(arrives(state.gate.entered));
    server.stop();  // returns although the handler still waits
    EXPECT_FALSE(server.isRunning());
    // A stopped server reports port 0.
    EXPECT_EQ(server.listeningPort(), 0);
    // The join returns because stop closed the client's connection, not because the handler
    // finished.
    blocked.join();  // the client saw its connection closed

    ASSERT_TRUE(server.start());
    // The restarted server may listen on another port, so url() must use the new one.
    port = server.listeningPort();
    EXPECT_EQ(http::Client::get({url("/a.txt")}).body, "AAA");
    // Lets the handler still parked from before the stop finish.
    state.gate.release();
}

// A handler must learn when its client has gone, and must not mistake clients that stay for gone
// ones.
TEST_F(ServerFixture, AHandlerLearnsThatItsClientHasGone) {
    // The client sends its request and closes while the handler works.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /until-closed HTTP/1.1\r\nHost: x\r\n\r\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::close(fd);
    // The /until-closed handler signals clientGone once it notices the peer has closed.
    EXPECT_TRUE(arrives(state.clientGone));

    // Clients that stay are not taken for gone: pipelined requests (whose bytes arrive while
    // the first is handled) and a keep-alive connection's later request.
    auto pipelined = rawExchange(port,
                                 "GET /closed-flag HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "GET /closed-flag HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "GET /closed-flag HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                 false);
    // Each /closed-flag reply says "open" or "closed"; the later requests' bytes, arriving
    // mid-handler, must not count as a close.
    EXPECT_EQ(pipelined.find("closed"), std::string::npos) << pipelined;
    size_t opens = 0;
    // Counts non-overlapping occurrences of "open" by resuming the search one past each hit; three
    // replies must give three.
    for (size_t at = pipelined.find("open"); at != std::string::npos; at = pipelined.find("open", at + 1)) ++opens;
    EXPECT_EQ(opens, 3u) << pipelined;
    // Two URLs on one kept-alive curl connection must also both see the client as present.
    auto verbose = runProcess({"curl", "-s", url("/closed-flag"), url("/closed-flag")});
    EXPECT_EQ(verbose.out, "openopen");
}

// A failed start reports the system's error text and leaves the server stopped. An out-of-range
// port also fails. With port 0 a second server gets its own port and serves alongside the first.
TEST_F(ServerFixture, StartsFailWithTheSystemsTextAndServersCoexist) {
    folder.write("root/a.txt", "AAA");
    http::Server second;
    // The second server uses connections sharing the fixture's state, like the fixture's own
    // server.
    second.setConnectionFactory([this] { return std::make_unique<TestConnection>(state); });
    second.setInterfaces(http::Interfaces::Loopback);
    second.setPort(port);
    // The start result tests false on failure and carries the error text.
    auto clash = second.start();
    EXPECT_FALSE(clash);
    EXPECT_EQ(clash.error, "Address already in use");
    EXPECT_FALSE(second.isRunning());

    // 70000 is above the largest TCP port, 65535, so start must fail.
    second.setPort(70000);
    EXPECT_FALSE(second.start());

    // Port 0 lets the system choose a free port, which must differ from the first server's.
    second.setPort(0);
    second.setDocumentRoot(root());
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.listeningPort(), port);
    auto other = "http://127.0.0.1:" + std::to_string(second.listeningPort()) + "/a.txt";
    EXPECT_EQ(http::Client::get({other}).body, "AAA");
    EXPECT_EQ(http::Client::get({url("/a.txt")}).body, "AAA");
}

// The client's extra headers reach the server, and the reply's headers come back readable.
// getAsync hands its result to a callback. A total timeout ends a request to a handler that never
// answers. A file URL is refused.
TEST_F(ServerFixture, ClientSendsHeadersAndHonoursItsTimeOuts) {
    http::ClientRequest request{url("/echo-header")};
    request.headers.set("X-Probe", "probe-value");
    auto response = http::Client::get(request);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "probe-value");
    // Accept-Ranges arrives on this dynamic reply even though dynamic replies ignore ranges.
    EXPECT_EQ(response.headers.get("Accept-Ranges"), "bytes");

    http::Client client;
    std::promise<http::ClientResponse> done;
    // The callback may run on another thread, so the result is passed back through a promise.
    client.getAsync({url("/echo-header")}, [&](http::ClientResponse r) { done.set_value(std::move(r)); });
    auto future = done.get_future();
    // The 20-second bound keeps a lost callback from hanging the test.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // "none" is what /echo-header answers when no X-Probe header was sent.
    EXPECT_EQ(future.get().body, "none");

    http::ClientRequest slow{url("/block")};
    // 300 ms against /block, which does not reply before the gate opens, so the timeout must fire
    // first.
    slow.totalTimeout = std::chrono::milliseconds(300);
    auto late = http::Client::get(slow);
    EXPECT_FALSE(late.ok);
    EXPECT_FALSE(late.error.empty());

    // Only HTTP URLs are fetched; a file URL gives a response that is not ok.
    EXPECT_FALSE(http::Client::get({"file:///etc/hostname"}).ok);
}
