// The program's own preview server (the `vantrel-preview` harness, real router, real template
// pages and Ruby runners) against requests a user did not mean: links and encoded names that
// lead out of the project or into its hidden files, doubled slashes past an ignored folder,
// host names of other sites, and pages of other sites asking for the editor.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ProgramHarness.h"
#include "platform/http/WebSocketTestClient.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHostRefusal =
    "This preview does not answer to that host name. Open it at this machine's address or name, at "
    "localhost, or name the host as \"serverHostname\" in vantrel.json.\n";
constexpr std::string_view kEditorRefusal = "Only the browser extension may open project files in the editor.\n";

struct Reply {
    int status = 0;
    std::string raw;  // head and body
    std::string body;
};

Reply split(std::string raw) {
    Reply r;
    r.status = statusOf(raw);
    const auto end = raw.find("\r\n\r\n");
    r.body = end == std::string::npos ? "" : raw.substr(end + 4);
    r.raw = std::move(raw);
    return r;
}

// curl with the target exactly as written and the given extra header lines.
Reply curl(int port, const std::string& target, const std::vector<std::string>& headers = {}) {
    std::vector<std::string> argv{"curl", "-s", "-i", "--path-as-is"};
    for (const auto& h : headers) argv.insert(argv.end(), {"-H", h});
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + target);
    return split(runProcess(argv).out);
}

// One request sent byte for byte; the connection's sending side then ends, so the server closes.
Reply raw(int port, const std::string& headLines, const std::string& target = "/a.html", const std::string& version = "1.1") {
    return split(rawExchange(port, "GET " + target + " HTTP/" + version + "\r\n" + headLines + "\r\n"));
}

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// Starts the harness on a project and gives its port (0 when it did not start).
int started(Harness& harness) {
    const auto listening = harness.lineStarting("listening on ");
    return listening.empty() ? 0 : std::stoi(listening.substr(13));
}

std::string settingsFor(int port, const std::string& extra = "") {
    return R"({"projectName":"Sec","type":"vantrel","serverPort":)" + std::to_string(port) + extra + "}";
}

}  // namespace

TEST(ProgramPreview, NothingOutsideTheProjectOrHiddenIsServedThroughLinksNamesOrSlashes) {
    TempFolder home, parent;
    const fs::path project = parent.path() / "site";
    const fs::path outside = parent.path() / "outside";
    // Every target below holds a marker that must never reach a reply.
    std::vector<std::string> markers = {"OUTSIDE-SECRET", "OUTSIDE-PAGE", "OUTSIDE-STYLE", "OUTSIDE-TEMPLATE",
                                        "OUTSIDE-INDEX", "OUTSIDE-LAYOUT", "ENV-SECRET", "GIT-SECRET",
                                        "SETTINGS-SECRET", "SECRETPAGE", "PRIVATE-NOTES", "ROOT-TEMPLATE",
                                        "IGNORED-FILE", "INDEX-RAW-SOURCE"};
    {
        std::ifstream passwd("/etc/passwd");
        std::string first;
        std::getline(passwd, first);
        ASSERT_FALSE(first.empty());
        markers.push_back(first);
    }
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "secret.txt") << "OUTSIDE-SECRET";
    std::ofstream(outside / "page.html") << "<html><body>OUTSIDE-PAGE</body></html>";
    std::ofstream(outside / "style.css") << "p { content: 'OUTSIDE-STYLE'; }";
    std::ofstream(outside / "template.liquid") << "OUTSIDE-TEMPLATE {{ 1 | plus: 1 }}";
    std::ofstream(outside / "layout.liquid") << "OUTSIDE-LAYOUT {% block content %}{% endblock %}";
    std::ofstream(outside / "folder" / "index.html") << "<html><body>OUTSIDE-INDEX</body></html>";

    const int port = freePort();
    fs::create_directories(project);
    std::ofstream(project / "vantrel.json")
        << settingsFor(port, R"(,"serverHostname":"127.0.0.1","projectDescription":"SETTINGS-SECRET","ignoreDir":["ignore"])");
    auto write = [&](const std::string& relative, const std::string& text) {
        fs::create_directories((project / relative).parent_path());
        std::ofstream(project / relative) << text;
    };
    write(".env", "ENV-SECRET");
    write(".git/config", "GIT-SECRET");
    write(".secretpage.liquid", "SECRETPAGE {{ 'x' }}");
    write(".private/notes.liquid", "PRIVATE-NOTES");
    write("secret.liquid", "ROOT-TEMPLATE");
    write("ignore/x.txt", "IGNORED-FILE");
    write("templates/index.liquid", "{% layout \"none\" %}{% comment %}INDEX-RAW-SOURCE{% endcomment %}<p>index</p>");
    write("templates/about-real.liquid", "{% layout \"none\" %}<p>ABOUT-PAGE {{ 1 | plus: 1 }}</p>");
    write("templates/uses-out.liquid", "{% layout \"out\" %}{% block content %}c{% endblock %}");
    write("css/real.css", "REAL-CSS");
    write("docs/real.txt", "REAL-TEXT");

    // Links that lead out of the project or into what it hides.
    link("/etc/passwd", project / "passwd");
    link(".env", project / "env.txt");
    link("vantrel.json", project / "settings.txt");
    link(".git/config", project / "gitconfig");
    link("../outside/secret.txt", project / "secret.txt");
    link("../outside", project / "outside");
    link("../outside/page.html", project / "page.html");
    link("../outside/style.css", project / "style.css");
    link("../../outside/template.liquid", project / "templates" / "linked.liquid");
    link("../../../outside/layout.liquid", project / "templates" / "layouts" / "out.liquid");
    link("../../outside/folder/index.html", project / "docs2" / "index.html");
    link("../outside/secret.txt", project / "favicon.ico");
    // Links that stay inside.
    link("css/real.css", project / "alias.css");
    link("docs", project / "docs-link");
    link("about-real.liquid", project / "templates" / "about.liquid");

    Harness harness(project, home.path());
    ASSERT_EQ(started(harness), port) << harness.output();

    auto leaks = [&](const Reply& r) {
        std::string found;
        for (const auto& m : markers)
            if (r.raw.find(m) != std::string::npos) found += m + " ";
        return found;
    };
    const char* refused[] = {
        // links out of the project, to hidden files and to the settings file
        "/passwd", "/env.txt", "/settings.txt", "/gitconfig", "/secret.txt", "/outside/secret.txt",
        "/outside/folder", "/page.html", "/style.css", "/linked", "/docs2/", "/docs2",
        "/docs2/index.html",
        // page names that climb out of the template folder or name hidden entries
        "/..%2f.secretpage", "/%2e%2e%2f.secretpage", "/..%2f.private%2fnotes", "/..%2fsecret", "/.secretpage",
        "/%2esecretpage",
        // an ignored folder behind a doubled or encoded slash, the templates' own sources
        "/ignore/x.txt", "//ignore/x.txt", "/%2fignore/x.txt", "///ignore/x.txt", "//IGNORE/x.txt",
        "//templates/index.liquid", "/%2ftemplates/index.liquid", "//vantrel.json",
    };
    for (const char* target : refused) {
        const Reply r = curl(port, target);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_EQ(leaks(r), "") << target;
    }

    // A layout linked out of the project is not found; the favicon falls back to the program's.
    const Reply layout = curl(port, "/uses-out");
    EXPECT_NE(layout.body.find("The layout &quot;out.liquid&quot; could not be found"), std::string::npos) << layout.body;
    EXPECT_EQ(leaks(layout), "");
    const Reply icon = curl(port, "/favicon.ico");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(leaks(icon), "");

    // Links whose targets stay inside the project keep working.
    const Reply css = curl(port, "/alias.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.body, "REAL-CSS");
    const Reply text = curl(port, "/docs-link/real.txt");
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, "REAL-TEXT");
    const Reply about = curl(port, "/about");
    EXPECT_EQ(about.status, 200);
    EXPECT_NE(about.body.find("ABOUT-PAGE 2"), std::string::npos) << about.body;
    EXPECT_EQ(curl(port, "/").status, 200);
    EXPECT_EQ(harness.quit(), 0);
}

TEST(ProgramPreview, OnlyThisMachinesOwnNamesAreAnswered) {
    TempFolder home, project;
    const int port = freePort();
    const std::string p = std::to_string(port);
    project.write("vantrel.json", settingsFor(port, R"(,"serverHostname":"Preview.Vantrel.test")"));
    project.write("a.html", "<html><body>PAGE-A</body></html>");
    project.write("templates/index.liquid", "{% layout \"none\" %}<p>INDEX-PAGE</p>");
    Harness harness(project.path(), home.path());
    ASSERT_EQ(started(harness), port) << harness.output();

    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string machine = name;
    std::vector<std::string> allowed = {
        "127.0.0.1:" + p, "127.0.0.1", "localhost:" + p, "LocalHost", "localhost.:" + p, "app.localhost:" + p,
        "[::1]:" + p, "[::1]", "192.0.2.10:" + p, machine + ":" + p, machine + ".local:" + p, machine,
        "preview.vantrel.test:" + p, "Preview.Vantrel.test",
    };
    // The machine's own addresses, as devices on the network use them.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            allowed.push_back(std::string(text) + ":" + p);
        }
        ::freeifaddrs(list);
    }
    for (const auto& host : allowed) {
        const Reply page = raw(port, "Host: " + host + "\r\n");
        EXPECT_EQ(page.status, 200) << host;
        EXPECT_NE(page.body.find("PAGE-A"), std::string::npos) << host;
    }
    // HTTP/1.0 without a Host is answered as before.
    EXPECT_NE(raw(port, "", "/a.html", "1.0").body.find("PAGE-A"), std::string::npos);

    const std::string refusedHosts[] = {
        "evil.example", "evil.example:" + p, "127.0.0.1.evil.example", "localhost.evil.example:" + p,
        "localhost:" + p + "@evil.example", machine + ".evil.example", "preview.vantrel.test.evil.example",
        "[::1]evil.example", "[::1", "::1", "0x7f.1:" + p, "",
    };
    for (const auto& host : refusedHosts) {
        for (const char* target : {"/a.html", "/", "/_vantrel_liverefresh", "/missing"}) {
            const Reply r = raw(port, "Host: " + host + "\r\n", target);
            EXPECT_EQ(r.status, 403) << host << " " << target;
            EXPECT_EQ(r.body, kHostRefusal) << host << " " << target;
        }
    }
    // The live-refresh socket: the same rule for the upgrade.
    const Reply upgrade = raw(port,
                              "Host: evil.example:" + p + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n",
                              "/vantrel_ws");
    EXPECT_EQ(upgrade.status, 403) << upgrade.raw;
    EXPECT_FALSE(WebSocketTestClient(port, "/vantrel_ws", std::nullopt, "evil.example:" + p).connected());
    WebSocketTestClient own(port, "/vantrel_ws", std::nullopt, "localhost:" + p);
    EXPECT_TRUE(own.connected()) << own.error().message();
    EXPECT_EQ(harness.quit(), 0);
}

TEST(ProgramPreview, PagesOfOtherSitesCannotStartTheEditor) {
    TempFolder home, project, tools;
    const int port = freePort();
    const std::string p = std::to_string(port);
    // A stand-in for xdg-open: records the file, says so on the program's output, then holds
    // until the test lets it go.
    const fs::path record = tools.path() / "record";
    const fs::path release = tools.path() / "release";
    tools.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + record.string() + "'\necho \"stand-in opened $1\"\n" +
                                    "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n");
    ::chmod((tools.path() / "bin/xdg-open").c_str(), 0755);
    project.write("vantrel.json", settingsFor(port, R"(,"serverHostname":"127.0.0.1")"));
    for (const char* file : {"a.css", "b.css", "c.css", "d.css", "e.css", "refused.css"}) project.write(file, "x");

    auto environment = programEnvironment(home.path());
    environment.insert("PATH", QString::fromStdString((tools.path() / "bin").string()) + ":" + environment.value("PATH"));
    Harness harness(project.path(), environment);
    ASSERT_EQ(started(harness), port) << harness.output();
    auto recorded = [&] {
        std::ifstream in(record);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string dir = fs::canonical(project.path()).string() + "/";
    const std::string file = dir + "a.css";

    // Refused: a picture or a fetch on a page of another site, or a sandboxed page.
    const std::vector<std::vector<std::string>> refused = {
        {"Sec-Fetch-Site: cross-site"},
        {"Sec-Fetch-Site: same-site"},
        {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site"},
        {"Origin: http://evil.example"},
        {"Origin: null"},
        {"Origin: http://127.0.0.1:1"},
    };
    for (const auto& headers : refused) {
        const Reply r = curl(port, "/chrome-extension/refused.css", headers);
        EXPECT_EQ(r.status, 403) << headers.front();
        EXPECT_EQ(r.body, kEditorRefusal) << headers.front();
    }
    // Allowed: the extension (no such headers, or its own origin), the user's own navigation and
    // a page of this preview itself. The first is held open by the stand-in meanwhile, so its
    // repeats meet it still opening and collapse into it.
    EXPECT_EQ(curl(port, "/chrome-extension/a.css").status, 404);
    ASSERT_EQ(harness.lineStarting("stand-in opened "), "stand-in opened " + file) << harness.output();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(curl(port, "/chrome-extension/a.css", {"Sec-Fetch-Site: none"}).status, 404);
    EXPECT_EQ(curl(port, "/chrome-extension/b.css", {"Origin: chrome-extension://abcdefghijklmnop"}).status, 404);
    EXPECT_EQ(curl(port, "/chrome-extension/c.css", {"Sec-Fetch-Site: none"}).status, 404);
    EXPECT_EQ(curl(port, "/chrome-extension/d.css",
                   {"Origin: http://127.0.0.1:" + p, "Sec-Fetch-Site: same-origin"}).status, 404);
    EXPECT_EQ(curl(port, "/chrome-extension/e.css", {"Host: localhost:" + p, "Sec-Fetch-Site: same-origin"}).status, 404);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(curl(port, "/chrome-extension/e.css").status, 404);
    std::ofstream(release) << "go";
    for (const char* last : {"b.css", "c.css", "d.css", "e.css"})
        EXPECT_EQ(harness.lineStarting("stand-in opened "), "stand-in opened " + dir + last) << harness.output();
    EXPECT_EQ(harness.quit(), 0);
    EXPECT_EQ(recorded(), file + "\n" + dir + "b.css\n" + dir + "c.css\n" + dir + "d.css\n" + dir + "e.css\n")
        << "refused and repeated requests opened nothing";
}
