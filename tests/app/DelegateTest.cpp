// The delegate's start-up, routing, opening and shell actions, against recording doubles of the
// windows, sheets, servers and notifier, a manual clock, and throw-away defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/Utilities.h"
#include "service/ServiceStandIn.h"
#include "service/VantrelAPI.h"
#include "service/ZipMaker.h"
#include "app/DelegateFixture.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct DelegateFixture : ::testing::Test, test::DelegateDoubles {
    void SetUp() override { wire(); }

    // Builds a folder at root/p/<name> holding the given files and returns its path with no
    // trailing slash, which is why tests compare the stored workingDirectory against dir + "/".
    // Using a name twice reuses the folder, and its files are truncated and rewritten.
    fs::path project(const std::string& name, std::map<std::string, std::string> files) {
        const auto dir = root / "p" / name;
        fs::create_directories(dir);
        for (const auto& [file, text] : files) {
            // Nested entries such as ".git/HEAD" or "css/site.css" need their parent folders
            // before the stream can open.
            fs::create_directories((dir / file).parent_path());
            // The unnamed stream is destroyed at the end of the statement, so the text is flushed
            // and closed before the delegate reads it.
            std::ofstream(dir / file) << text;
        }
        return dir;
    }
    // Storing the running version first makes this launch look like a repeat of the same version,
    // which skips the terms sheet (see the SameVersion test).
    void launchAgreed() {
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        delegate->applicationDidFinishLaunching();
    }
    void open(const std::string& path) {
        delegate->applicationOpenFile(path);
        // Opening posts work to the main queue, so draining here lets every check after open() see
        // the finished result.
        MainQueue::drain();
    }
};

}  // namespace

// Starts from empty defaults, so this launch counts as a first launch.
TEST_F(DelegateFixture, FirstLaunchStoresTheVersionAndOpensOnlyAfterTheTerms) {
    delegate->applicationDidFinishLaunching();
    // The version string is the only key written at first launch, and nothing about the terms is
    // stored yet.
    EXPECT_EQ(defaults.snapshot(), ordered_json({{"versionNumber", std::string("Version ") + VANTREL_VERSION}}));
    EXPECT_TRUE(shell.termsShown);
    // No screen is shown while the terms are up; the new-project screen only appears once they are
    // accepted.
    EXPECT_EQ(shell.screen, "");
    EXPECT_EQ(shell.trayImage, "status-vantrel");
    // The two menu entries differ only in the second flag of their pairs.
    EXPECT_EQ(shell.menu[MenuItem::CreateProject], std::make_pair(false, true));
    EXPECT_EQ(shell.menu[MenuItem::ExportSite], std::make_pair(false, false));
    // Agreeing stores "agreed" under termsandconditions1 and only then shows the first screen.
    shell.termsAgree();
    EXPECT_EQ(defaults.string("termsandconditions1"), "agreed");
    EXPECT_EQ(shell.screen, "NewProjectViewController");
}

TEST_F(DelegateFixture, SameVersionOpensAtOnceAndForgetsTheLastFolder) {
    defaults.setString("workingDirectory", "/somewhere/old/");
    launchAgreed();
    EXPECT_FALSE(shell.termsShown);
    // string() yields an empty value when the key is absent, so false means the stale folder from
    // the last run was removed at launch.
    EXPECT_FALSE(defaults.string("workingDirectory"));
    EXPECT_EQ(shell.screen, "NewProjectViewController");
}

TEST_F(DelegateFixture, SpaceInTheProgramPathWarnsAndStartUpGoesOn) {
    // The path must be set before wire() runs again so that the new delegate sees the space.
    applicationPath = "/opt/my apps/vantrel";
    RVAppDelegate& spaced = wire();
    defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
    spaced.applicationDidFinishLaunching();
    // Exactly one warning sheet appears, and start-up still reaches the new-project screen instead
    // of stopping.
    ASSERT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(sheets.all[0].messageText, "Warning!");
    EXPECT_EQ(sheets.all[0].informativeText,
              "Please move Vantrel to a location with NO spaces in the path or it will not function correctly");
    EXPECT_EQ(shell.screen, "NewProjectViewController") << "start-up finished";
}

TEST_F(DelegateFixture, RoutingOfFolders) {
    // Each case gives a folder's files, the expected screen ("" for none), the message texts of
    // every sheet shown in order, and whether any server call was made.
    struct Case {
        std::string name;
        std::map<std::string, std::string> files;
        std::string screen;
        std::vector<std::string> sheetTexts;
        bool servers;
    };
    // A folder with only hidden entries routes like an empty one. A folder with no vantrel.json
    // goes to the simple dialog. A settings file with no projectName shows only the problem sheet.
    // One with a "project" key adds a "Warning!" sheet before it. Only the valid file starts
    // servers.
    const std::vector<Case> cases = {
        {"empty", {}, "NewProjectViewController", {}, false},
        {"hidden", {{".git/HEAD", "x"}, {".hidden", "x"}}, "NewProjectViewController", {}, false},
        {"plain", {{"index.html", "<p>"}}, "SimpleDialogViewController", {}, false},
        {"nameless", {{"vantrel.json", R"({"projectDescription":"x"})"}}, "", {"There is a problem with your vantrel.json"}, false},
        {"old", {{"vantrel.json", R"({"project":1,"projectName":"a"})"}}, "", {"Warning!", "There is a problem with your vantrel.json"}, false},
        {"shop", {{"vantrel.json", R"({"projectName":"Shop","type":"vantrel"})"}}, "WorkingViewController", {}, true},
    };
    // The records accumulate across opens, so each case clears the screen, sheets and server calls
    // before it runs.
    launchAgreed();
    for (const auto& c : cases) {
        shell.screen.clear();
        sheets.all.clear();
        sheets.waiting.clear();
        servers.calls.clear();
        const auto dir = project(c.name, c.files);
        open(dir.string());
        EXPECT_EQ(shell.screen, c.screen) << c.name;
        std::vector<std::string> texts;
        for (const auto& s : sheets.all) texts.push_back(s.messageText);
        EXPECT_EQ(texts, c.sheetTexts) << c.name;
        EXPECT_EQ(!servers.calls.empty(), c.servers) << c.name;
        // The folder is remembered with a trailing slash whether or not it loads.
        EXPECT_EQ(defaults.string("workingDirectory"), dir.string() + "/") << c.name;
    }
    // Routing a plain folder to the simple dialog must not create a settings file in it.
    EXPECT_FALSE(fs::exists(root / "p" / "plain" / "vantrel.json")) << "nothing written for a plain folder";
    // The file given instead of a folder, and a missing path.
    for (const auto& p : {(root / "p" / "plain" / "index.html").string(), (root / "missing").string(), std::string()}) {
        // A file path, a path that does not exist and an empty string all fall back to the
        // new-project screen.
        shell.screen.clear();
        open(p);
        EXPECT_EQ(shell.screen, "NewProjectViewController") << p;
    }
}

TEST_F(DelegateFixture, ASettingsFileIsMigratedOnlyOnceItLoads) {
    // The migration would rewrite every file below (none has "convertHtml", some hold a list
    // as a text); a refused one stays as the user wrote it, byte for byte.
    const std::string deep =
        R"({"projectName":"P","type":"vantrel","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string problem = "There is a problem with your vantrel.json";
    // check is the answer the checker double gives. An empty SettingsCheck accepts the file, as
    // the legacy case below relies on. details is the expected tail of the last sheet, after "More
    // details: ".
    struct Case {
        std::string name;
        std::string text;
        SettingsCheck check;
        std::vector<std::string> sheets;
        std::string details;
    };
    // The checked case parses and has a name, yet the checker refuses it, and the checker's own
    // message becomes the details.
    const std::vector<Case> cases = {
        {"kind", R"({"projectName":5,"type":"vantrel","ignoreDir":"build,dist"})", {}, {problem},
         "\"projectName\" must be a text"},
        {"nameless", "{ \"type\": \"vantrel\",\n  \"ignoreDir\": \"a,b\" }", {}, {problem}, "\"projectName\" is missing"},
        {"old", R"({"project":{},"projectName":"a","ignoreDir":"x"})", {}, {"Warning!", problem}, "Old project structure"},
        {"checked", R"({"projectName":"P","type":"vantrel"})", {"unexpected token at 'x'", "check"}, {problem},
         "unexpected token at 'x'"},
        {"deep", deep, {}, {problem}, "nesting too deep at line 1, column 552: more than 512 levels of arrays and objects"},
    };
    launchAgreed();
    for (const auto& c : cases) {
        sheets.all.clear();
        sheets.waiting.clear();
        servers.calls.clear();
        // The answer is set before each open so every case is judged by its own checker result.
        checker.answer = c.check;
        const auto dir = project(c.name, {{"vantrel.json", c.text}});
        open(dir.string());
        std::vector<std::string> texts;
        for (const auto& s : sheets.all) texts.push_back(s.messageText);
        EXPECT_EQ(texts, c.sheets) << c.name;
        // back() on an empty vector is undefined, so the assert guards the next check.
        ASSERT_FALSE(sheets.all.empty()) << c.name;
        EXPECT_TRUE(sheets.all.back().informativeText.ends_with("More details: " + c.details))
            << c.name << ": " << sheets.all.back().informativeText;
        // A refused file stays byte for byte as written, including the comma-text ignoreDir that a
        // migration would turn into a list.
        EXPECT_EQ(Utilities::stringWithContentsOfFile(dir / "vantrel.json"), c.text) << c.name;
        // No server is started for a refused settings file.
        EXPECT_TRUE(servers.calls.empty()) << c.name;
    }

    // An accepted file of an older version is loaded as migrated, then rewritten so.
    checker.answer = {};
    sheets.all.clear();
    // This older-format file holds ignoreDir as comma text and uses convertHtmlOutput. Loading
    // turns these into a list and a convertHtml object with relativePaths false.
    const auto legacy = project("legacy", {{"vantrel.json",
        R"({"projectName":"L","type":"vantrel","ignoreDir":"build,dist","convertHtmlOutput":"out"})"}});
    open(legacy.string());
    EXPECT_TRUE(sheets.all.empty());
    EXPECT_EQ(shell.screen, "WorkingViewController");
    // The checker receives the settings file's path, not the folder.
    EXPECT_EQ(checker.checked.back(), legacy / "vantrel.json");
    const auto loaded = delegate->config().snapshot();
    EXPECT_EQ(loaded->ignoreDirs, (std::vector<std::string>{"build", "dist"}));
    EXPECT_EQ(loaded->convertHtml.path, "out");
    // The text is compared with json::pretty of an ordered_json, so key order matters: the old key
    // is dropped in place and convertHtml comes last.
    EXPECT_EQ(Utilities::stringWithContentsOfFile(legacy / "vantrel.json"),
              json::pretty(ordered_json::parse(R"({"projectName":"L","type":"vantrel","ignoreDir":["build","dist"],
                  "convertHtml":{"path":"out","relativePaths":false}})")));
}

TEST_F(DelegateFixture, TheSimpleModeProxyAddressAlwaysHasAPort) {
    launchAgreed();
    const auto simple = project("simple", {{"vantrel.json",
        R"({"projectName":"S","type":"simple","simpleModePartnerServer":"localhost:8080","serverHostname":"127.0.0.1"})"}});
    open(simple.string());
    // The project address uses port 7774 on serverHostname, while the socket reports 5555, the
    // preview server's own port.
    EXPECT_EQ(delegate->projectUrl(), "http://127.0.0.1:7774");
    EXPECT_EQ(delegate->socket(), "5555") << "the preview server sits behind the proxy";

    // The server started again while the settings hold no port for the proxy (a load resets
    // the chosen one to 0; a "serverPort" that is no number leaves none).
    struct Case {
        std::optional<long long> chosen, inFile;
        std::string url;
    } cases[] = {
        {std::nullopt, std::nullopt, "http://127.0.0.1:7774"},
        {0, std::nullopt, "http://127.0.0.1:7774"},
        {std::nullopt, 8000, "http://127.0.0.1:8000"},
        {0, 8000, "http://127.0.0.1:8000"},
        {8001, 8000, "http://127.0.0.1:8001"},
    };
    for (const auto& c : cases) {
        delegate->config().update([&](ConfigValues& v) {
            v.serverPort = c.chosen;
            v.actualServerPort = c.inFile;
        });
        // Restarting the servers recomputes projectUrl from the values just set.
        delegate->instantiateHttpServerAndFileWatcher();
        EXPECT_EQ(delegate->projectUrl(), c.url) << c.chosen.value_or(-1) << " " << c.inFile.value_or(-1);
    }
}

TEST_F(DelegateFixture, LoadErrorSheetEndsTheRun) {
    launchAgreed();
    open(project("nameless", {{"vantrel.json", R"({"projectDescription":"x"})"}}).string());
    // A load error leaves exactly one sheet waiting for an answer, and its text carries the
    // details suffix.
    ASSERT_EQ(sheets.waiting.size(), 1u);
    EXPECT_NE(sheets.waiting.front().informativeText.find("More details:"), std::string::npos);
    // Ending that sheet quits the application exactly once.
    sheets.endFront();
    EXPECT_EQ(shell.quits, 1);
}

TEST_F(DelegateFixture, OpeningAProjectRemembersItAndArmsTheSelfTestOnce) {
    launchAgreed();
    const auto site = project("site", {{"vantrel.json", R"({"projectName":"Shop","type":"vantrel"})"}});
    // The doubled trailing slash collapses to one in the stored folder. The recent lists hold the
    // path with no slash at all.
    open(site.string() + "//");
    EXPECT_EQ(defaults.string("workingDirectory"), site.string() + "/");
    EXPECT_EQ(recent.list(), std::vector<std::string>{site.string()});
    EXPECT_EQ(shell.recent, std::vector<std::string>{site.string()});
    EXPECT_EQ(servers.made, 1);
    // stopWatching is only expected on a restart, so a first open calls it zero times.
    EXPECT_EQ(servers.count("stopWatching"), 0u) << "nothing watched before the first start";
    EXPECT_EQ(servers.count("setupEventListener"), 1u);
    EXPECT_EQ(shell.title, "Shop");
    auto migrated = json::parseFile(site / "vantrel.json");
    ASSERT_TRUE(migrated);
    // Opening rewrote the file with a convertHtml object holding only relativePaths false.
    EXPECT_EQ((*migrated.value)["convertHtml"], ordered_json({{"relativePaths", false}}));

    // After 10 seconds the self-test writes the .filewatching marker into the project.
    timers.advance(10s);
    EXPECT_TRUE(fs::exists(site / ".filewatching"));
    // After another 10 seconds the marker is removed and one error sheet is shown, because nothing
    // in the doubles watched the file.
    timers.advance(10s);  // nothing watches: the marker stays, the self-test reports it
    EXPECT_FALSE(fs::exists(site / ".filewatching"));
    ASSERT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(sheets.all[0].messageText, "Error watching project directory");
    // Reopening and waiting 30 seconds writes no new marker and shows no second sheet.
    open(site.string());
    timers.advance(30s);
    EXPECT_FALSE(fs::exists(site / ".filewatching")) << "once per run";
    EXPECT_EQ(sheets.all.size(), 1u);
}

TEST_F(DelegateFixture, ASecondOpenCancelsAPendingSelfTest) {
    launchAgreed();
    const auto site = project("site", {{"vantrel.json", R"({"projectName":"Shop","type":"vantrel"})"}});
    open(site.string());
    // At 5 seconds the marker is not written yet. The second open then cancels that timer, and the
    // one it would start is not armed either, so nothing appears within 60 seconds.
    timers.advance(5s);
    open(site.string());
    timers.advance(60s);
    EXPECT_FALSE(fs::exists(site / ".filewatching"));
    EXPECT_TRUE(sheets.all.empty());
}

TEST_F(DelegateFixture, PreviewAddressForSimpleModePartners) {
    struct Case { std::string partner; std::string type; std::string want; };
    // The partner's path is percent-decoded and appended to projectUrl with a trailing slash. Its
    // scheme, host and port are dropped, and a partner with no path gives "/". A non-simple type
    // or no partner leaves projectUrl unchanged. "Simple" counts as simple.
    const Case cases[] = {
        {"localhost:8080/app", "simple", "http://localhost:7774/app/"},
        {"http://localhost:8080/app/", "simple", "http://localhost:7774/app/"},
        {"https://example.test", "simple", "http://localhost:7774/"},
        {"localhost:8080/a%20b", "simple", "http://localhost:7774/a b/"},
        {"localhost:8080/app", "vantrel", "http://localhost:7774"},
        {"", "simple", "http://localhost:7774"},
        {"localhost:8080/app", "Simple", "http://localhost:7774/app/"},  // letter case does not count
    };
    // projectUrl is set directly, so no launch or open is needed for this test.
    delegate->setProjectUrl("http://localhost:7774");
    for (const auto& c : cases) {
        delegate->config().update([&](ConfigValues& v) {
            v.type = c.type;
            // An empty partner becomes no value at all, not an empty text.
            v.simpleModePartnerServer = c.partner.empty() ? std::nullopt : std::optional<std::string>(c.partner);
        });
        opener.opened.clear();
        // Each click opens exactly one address.
        delegate->macClick();
        EXPECT_EQ(opener.opened, std::vector<std::string>{c.want}) << c.partner << " " << c.type;
    }
}

TEST_F(DelegateFixture, StarterProjectGetsTheEscapedName) {
    const auto dir = project("new", {{"keep.txt", "mine"}});
    defaults.setString("workingDirectory", dir.string() + "/");
    // The name holds an apostrophe and double quotes. Parsing the written file back must give the
    // same text, so it was escaped correctly.
    delegate->setProjectDetails("Ann's \"Shop\"");
    auto settings = json::parseFile(dir / "vantrel.json");
    ASSERT_TRUE(settings) << settings.error;
    EXPECT_EQ((*settings.value)["projectName"], "Ann's \"Shop\"");
    // A starter template is written beside the settings file.
    EXPECT_TRUE(fs::exists(dir / "templates" / "index.liquid"));
    EXPECT_EQ(shell.screen, "WorkingViewController");

    const auto none = project("none", {});
    // Without a remembered folder there is nowhere to write, and the new folder stays empty.
    defaults.remove("workingDirectory");
    delegate->setProjectDetails("X");
    EXPECT_TRUE(fs::is_empty(none));
}

TEST_F(DelegateFixture, LogoutForgetsTheTokenAndTheFolder) {
    token.set("s3cret-token");
    defaults.setString("workingDirectory", "/x/");
    delegate->logoutClick();  // the stand-in client reports no internet
    ASSERT_EQ(sheets.waiting.size(), 1u);
    EXPECT_EQ(sheets.waiting.front().messageText, "Are you sure?");
    // Logout asks first; the first button is "Logout" and the second is "Cancel".
    EXPECT_EQ(sheets.waiting.front().buttons, (std::vector<std::string>{"Logout", "Cancel"}));
    // 1001 answers with the second button, Cancel, which keeps the token.
    sheets.endFront(1001);
    EXPECT_EQ(token.get(), "s3cret-token") << "Cancel keeps the session";
    delegate->logoutClick();
    // 1000 answers with the first button, Logout, which clears the token and the folder, hides the
    // main window and shows the login screen.
    sheets.endFront(1000);
    EXPECT_FALSE(token.get());
    EXPECT_FALSE(defaults.string("workingDirectory"));
    EXPECT_FALSE(shell.mainVisible);
    EXPECT_EQ(shell.screen, "WhiteLoginViewController");
    // The token never appears anywhere in the stored defaults.
    EXPECT_EQ(defaults.snapshot().dump().find("s3cret"), std::string::npos);
}

namespace {
// An online client whose account call answers at once, with status 200 and a body whose Message is
// the given text.
struct AccountApi : OnlineVantrelAPI {
    std::string message;
    AccountApi(VantrelAPIHost& host, std::string m) : OnlineVantrelAPI(host), message(std::move(m)) {}
    void applicationAccount(const std::string&, Handler handler) override {
        // The handler runs inside the call, so showAccount needs no queue drain for this client.
        handler(ordered_json{{"Message", message}}, std::nullopt, HttpReply{200});
    }
};
}  // namespace

TEST_F(DelegateFixture, AccountPageOpensOnlyWebAddresses) {
    for (const std::string m : {"https://vantrel.test/account", "file:///etc/passwd", "javascript:alert(1)"}) {
        // m is captured by value, so each client made by the factory answers with its own
        // iteration's text.
        VantrelAPI::setFactory([m](VantrelAPIHost& host) { return std::make_unique<AccountApi>(host, m); });
        opener.opened.clear();
        delegate->showAccount();
        EXPECT_EQ(opener.opened.size(), m.rfind("https://", 0) == 0 ? 1u : 0u) << m;
    }
    // With the factory cleared, the request fails. The drain lets any queued failure handling run
    // before the check.
    VantrelAPI::setFactory(nullptr);
    opener.opened.clear();
    delegate->showAccount();
    MainQueue::drain();
    EXPECT_TRUE(opener.opened.empty()) << "without a service address the request fails";
}

// The boilerplate download on the real client: archives from the service stand-in's GitHub
// routes (a redirect to the archive, as GitHub answers).
struct BoilerplateRig : DelegateFixture {
    // Serves the service routes from the fixtures folder. SetUp points its archives at
    // root/archives, which archive() fills.
    vantrel::testing::ServiceStandIn standIn{VANTREL_FIXTURES "/service"};
    std::vector<std::string> posted;
    // Both observers record notice names in order, so tests can check the exact start and finish
    // sequence.
    Observation started = center.addObserver("startedDownload", [this](const Notification&) { posted.push_back("startedDownload"); });
    Observation finished = center.addObserver("finishedDownload", [this](const Notification& n) {
        posted.push_back("finishedDownload");
        // The finish notice carries no user info, whether the download worked or failed.
        EXPECT_TRUE(n.userInfo.is_null() || n.userInfo.empty());
    });

    void SetUp() override {
        DelegateFixture::SetUp();
        standIn.setArchives(root / "archives");
    }
    std::string archive(const std::string& repo, const std::vector<vantrel::testing::ZipEntry>& entries) {
        // Writes the zip where the archive routes look for owner/<repo>.zip and returns the
        // repository's archive address, which answers with a redirect.
        vantrel::testing::writeZip(root / "archives" / "owner" / (repo + ".zip"), entries);
        return standIn.url("/owner/" + repo + "/archive/master.zip");
    }
    // Chooses the boilerplate and runs the main loop until the download posted its end.
    void choose(const std::string& url) {
        // Only finish notices posted after this count are considered, so a finish from an earlier
        // choice cannot end the wait.
        const size_t before = posted.size();
        delegate->chooseBoilerplate(url, "boilerplates/1");
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return std::count(posted.begin() + before, posted.end(), "finishedDownload") > 0; }, 30s));
    }
    std::vector<std::string> files(const fs::path& dir) {
        std::vector<std::string> names;
        // Names are relative and use forward slashes, folders included, and are sorted so the
        // lists compare stably.
        for (auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BoilerplateRig, ChosenBoilerplateFillsTheProjectWithoutOverwritingAndOpensIt) {
    launchAgreed();
    const auto shop = project("Shop", {{"index.html", "mine"}});
    defaults.setString("workingDirectory", shop.string() + "/");
    // Every entry sits under one top folder, which is stripped when the entries are placed in the
    // project; S_IFDIR marks the folder entry itself.
    const auto url = archive("starter", {{"starter-master/", "", S_IFDIR | 0755},
                                         {"starter-master/index.html", "theirs"},
                                         {"starter-master/.gitignore", "node_modules\n"},
                                         {"starter-master/vantrel.json", R"({"projectName":"starter","type":"vantrel"})"},
                                         {"starter-master/css/site.css", "a{}"}});
    choose(url);
    EXPECT_EQ(posted, (std::vector<std::string>{"startedDownload", "finishedDownload"}));
    EXPECT_TRUE(std::any_of(analytics.entries.begin(), analytics.entries.end(),
                            [](const auto& e) { return e.name == "Download Boilerplate"; }));
    // The files from the archive land in the project, but the user's index.html keeps its own text
    // "mine".
    EXPECT_EQ(files(shop), (std::vector<std::string>{".gitignore", "css", "css/site.css", "index.html", "vantrel.json"}));
    EXPECT_EQ(Utilities::stringWithContentsOfFile(shop / "index.html"), "mine");
    auto settings = json::parseFile(shop / "vantrel.json");
    ASSERT_TRUE(settings);
    // The boilerplate's projectName is replaced by the project folder's name.
    EXPECT_EQ((*settings.value)["projectName"], "Shop");
    EXPECT_EQ(shell.screen, "WorkingViewController");
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(BoilerplateRig, FailedDownloadsNotifyAndLeaveTheProjectAlone) {
    launchAgreed();
    const auto shop = project("Shop", {{"index.html", "mine"}});
    defaults.setString("workingDirectory", shop.string() + "/");
    struct Case {
        std::string url;
        std::string message;
        std::string screen;
    };
    // A missing repository reports a download problem and shows the new-project screen. Entries
    // that climb out with ".." or are absolute, and a page served in place of a zip, report a
    // creation error and change no screen.
    const std::vector<Case> cases = {
        {standIn.url("/owner/missing/archive/master.zip"), "There was a problem downloading from Github",
         "NewProjectViewController"},
        {archive("dotdot", {{"top/ok.html", "ok"}, {"top/../../escape.txt", "x"}}), "Error creating project!", ""},
        {archive("absolute", {{"ok.html", "ok"}, {"/abs.txt", "x"}}), "Error creating project!", ""},
        {standIn.url("/owner/page/archive/master.zip"), "Error creating project!", ""},
    };
    // The page archive must exist before it is chosen, since cases only builds its address.
    fs::create_directories(root / "archives" / "owner");
    std::ofstream(root / "archives" / "owner" / "page.zip") << "<!doctype html><p>Sign in to GitHub</p>";
    for (const auto& c : cases) {
        notifier.notices.clear();
        shell.screen.clear();
        posted.clear();
        choose(c.url);
        EXPECT_EQ(posted, (std::vector<std::string>{"startedDownload", "finishedDownload"})) << c.url;
        ASSERT_EQ(notifier.notices.size(), 1u) << c.url;
        EXPECT_EQ(notifier.notices[0].title, "Warning!");
        EXPECT_EQ(notifier.notices[0].message, c.message);
        EXPECT_EQ(notifier.notices[0].priority, 1);
        EXPECT_EQ(shell.screen, c.screen) << c.url;
        // Nothing is written into the project in any failing case.
        EXPECT_EQ(files(shop), std::vector<std::string>{"index.html"}) << c.url;
        // "top/../../escape.txt" would resolve to root/p/escape.txt; the list shows nothing was
        // written outside Shop.
        EXPECT_EQ(files(root / "p"), (std::vector<std::string>{"Shop", "Shop/index.html"})) << c.url;
    }

    // No folder yet: the panel first, then the download into the chosen folder.
    defaults.remove("workingDirectory");
    // With no folder remembered, choosing only opens the panel and posts nothing.
    posted.clear();
    delegate->chooseBoilerplate(cases[0].url, "boilerplates/1");
    EXPECT_TRUE(posted.empty()) << "no folder yet: the panel first";
    ASSERT_TRUE(shell.panel);
    EXPECT_NE(shell.panelMessage.find("The selected boilerplate will automatically be created"), std::string::npos);
    // Answering the panel stores the folder with a slash and starts the download at once.
    shell.panel(shop.string());
    EXPECT_EQ(posted, std::vector<std::string>{"startedDownload"});
    EXPECT_EQ(defaults.string("workingDirectory"), shop.string() + "/");
    // Waits for the finish notice too, so the download is complete before the test ends.
    ASSERT_TRUE(MainQueue::runUntil([&] { return posted.size() == 2; }, 30s));
}

TEST_F(BoilerplateRig, QuitStopsADownloadInFlightAndNothingRelaysAfterIt) {
    launchAgreed();
    const auto shop = project("Shop", {{"index.html", "mine"}});
    defaults.setString("workingDirectory", shop.string() + "/");
    const auto url = archive("slow", {{"slow-master/about.html", "about"}});
    // The archive answers late, so quitting finds the fetch under way.
    standIn.force("/codeload/owner/slow/zip/master", vantrel::testing::Forced::delayed(300));
    delegate->chooseBoilerplate(url, "boilerplates/1");
    // Two requests, the archive address and its redirect target, show the fetch is under way.
    ASSERT_TRUE(standIn.waitForRequests(2));
    delegate->applicationWillTerminate();  // returns once the worker is joined
    // Anything the worker queued before it was joined runs here. There is no finish notice, no
    // notice in the notifier and no file, so nothing is relayed after the quit.
    MainQueue::drain();
    EXPECT_EQ(posted, std::vector<std::string>{"startedDownload"});
    EXPECT_TRUE(notifier.notices.empty());
    EXPECT_EQ(files(shop), std::vector<std::string>{"index.html"});
}

TEST_F(DelegateFixture, NotificationsFromAnyThreadWithTitleAndIcon) {
    // A notice shown from another thread waits in the main queue and is only delivered by the
    // drain.
    std::thread([&] { delegate->showNotification("100", "busy", "", 0); }).join();
    EXPECT_TRUE(notifier.notices.empty());
    MainQueue::drain();
    // Notices shown on the main thread arrive at once, without a drain.
    delegate->showNotification("500", "bad", "Warning!", 1);
    delegate->showNotification("200", "good", "", 0);
    ASSERT_EQ(notifier.notices.size(), 3u);
    // An empty title becomes "Vantrel". The icon follows the status: 100 is unsure, 500 is sad,
    // 200 is happy.
    EXPECT_EQ(notifier.notices[0].title, "Vantrel");
    EXPECT_NE(notifier.notices[0].iconPath.find("unsure-alert.png"), std::string::npos);
    EXPECT_NE(notifier.notices[1].iconPath.find("sad-alert.png"), std::string::npos);
    EXPECT_EQ(notifier.notices[1].priority, 1);
    EXPECT_NE(notifier.notices[2].iconPath.find("happy-alert.png"), std::string::npos);

    // A general error from a worker also waits for the main queue before its sheet appears.
    std::thread([&] { delegate->generalError("from a worker"); }).join();
    EXPECT_TRUE(sheets.all.empty());
    MainQueue::drain();
    ASSERT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(sheets.all[0].informativeText, "from a worker");
}

TEST_F(DelegateFixture, HubNoticesReachTheCentreInOrderWithListSnapshots) {
    std::vector<std::string> names;
    IssueList errors;
    std::vector<Observation> keep;
    for (const char* n : {"errors", "todos", "actualerrors", "actualtodos", "statusbar"})
        keep.push_back(center.addObserver(n, [&](const Notification& note) {
            names.push_back(note.name);
            // any_cast throws if the payload is not an IssueList, which would fail the test.
            if (note.name == "actualerrors") errors = std::any_cast<IssueList>(note.payload);
        }));
    StatusReport r;
    r.status = "200";
    CompileResult issue;
    issue.filePath = "/p/a.scss";
    issue.type = "Sass";
    issue.exception = "broken";
    r.compileErrors.push_back(issue);
    delegate->updateStatusBar(r);
    // One update posts all five notices, in this order.
    EXPECT_EQ(names, (std::vector<std::string>{"errors", "todos", "actualerrors", "actualtodos", "statusbar"}));
    // The list the window reads is the hub's own snapshot, not a copy made for the notice.
    ASSERT_TRUE(errors);
    ASSERT_EQ(errors->size(), 1u);
    EXPECT_EQ((*errors)[0].filePath, "/p/a.scss");
    EXPECT_EQ(errors, delegate->publishedCompileErrors());
    // Status "200" with a compile error still shows as "500".
    EXPECT_EQ(shell.stripCode, "500");
    EXPECT_EQ(shell.statusText, "500");
    // The tray image only changes once the main queue has run.
    MainQueue::drain();
    EXPECT_EQ(shell.trayImage, "status-vantrel-stop");
}

TEST_F(DelegateFixture, FailedSettingsReloadIsFiledAsAnIssue) {
    launchAgreed();
    const auto site = project("site", {{"vantrel.json", R"({"projectName":"Shop","type":"vantrel"})"}});
    open(site.string());
    // The file is broken after a good open, so only the reload sees the missing name.
    std::ofstream(site / "vantrel.json") << R"({"projectDescription":"no name"})";
    const auto listenersBefore = servers.count("setupEventListener");
    StatusReport r;
    r.status = "200";
    r.confRefresh = true;
    r.rootFoldersUpdated = true;
    // The refresh flag reloads the settings. Because the reload fails, the root folder update sets
    // up no new listener.
    delegate->updateStatusBar(r);
    EXPECT_EQ(shell.stripCode, "500");
    // The failed reload is filed as one issue of type "Settings" against the settings file's path.
    ASSERT_EQ(delegate->compileErrors().size(), 1u);
    EXPECT_EQ(delegate->compileErrors()[0].filePath, (site / "vantrel.json").string());
    EXPECT_EQ(delegate->compileErrors()[0].type, "Settings");
    EXPECT_EQ(servers.count("setupEventListener"), listenersBefore);
}

TEST_F(DelegateFixture, NodeNoticesAndQuitReachTheServers) {
    launchAgreed();
    // An unexpected end of the node process shows a restart sheet right away. The tester's error
    // is only filed as an issue after the drain.
    center.post("VantrelNodeDidTerminateNotification");
    center.post("TesterVantrelNodeDidErrorNotification");
    ASSERT_EQ(sheets.all.size(), 1u) << "an unasked end of the proxy asks to restart";
    EXPECT_NE(sheets.all[0].informativeText.find("has stopped responding"), std::string::npos);
    MainQueue::drain();
    ASSERT_EQ(delegate->compileErrors().size(), 1u);
    EXPECT_NE(delegate->compileErrors()[0].exception.find("remote debug server"), std::string::npos);
    // Stops the servers so the run ends cleanly.
    delegate->applicationWillTerminate();
}

TEST_F(DelegateFixture, RemovingDevicesAnnouncesOnlyARealChange) {
    int notices = 0;
    // Counts notices for the devices key for as long as watch is held.
    auto watch = delegate->observeKey("devices", [&] { ++notices; });
    delegate->updateDevices([](DeviceTable& table) {
        for (const char* id : {"a", "b"}) {
            Device d;
            d.setSessionId(id);
            d.setUa(id);
            // Devices are keyed by session id; the ua value is set to the same text.
            table[id] = d;
        }
    });
    MainQueue::drain();
    ASSERT_EQ(notices, 1);

    // A removal that matches nothing leaves both devices and announces nothing.
    delegate->removeDevices([](const Device&) { return false; });
    MainQueue::drain();
    EXPECT_EQ(notices, 1) << "nothing went, so nothing is announced";
    EXPECT_EQ(delegate->devices()->size(), 2u);

    // Removing by ua drops "a", so "b" is the only key left.
    delegate->removeDevices([](const Device& d) { return d.ua() == "a"; });
    MainQueue::drain();
    EXPECT_EQ(notices, 2);
    ASSERT_EQ(delegate->devices()->size(), 1u);
    EXPECT_EQ(delegate->devices()->begin()->first, "b");
}

// The account and settings screens, the device warning, a dropped folder, and clearing a file's
// issues, as the screens and tools call them.
TEST_F(DelegateFixture, ScreensDroppedFoldersAndIssueClearingAsOtherPartsCallThem) {
    launchAgreed();
    // The login screen shows the account window. The sign-up, sign-in and settings calls only swap
    // the screen inside it.
    delegate->goToLoginView();
    EXPECT_TRUE(shell.accountVisible);
    EXPECT_EQ(shell.screen, "WhiteLoginViewController");
    delegate->switchToSignUp();
    EXPECT_EQ(shell.screen, "WhiteSignupViewController");
    delegate->switchToSignIn();
    EXPECT_EQ(shell.screen, "WhiteLoginViewController");
    delegate->whiteSettingsClick();
    EXPECT_EQ(shell.screen, "SettingsViewController");

    sheets.all.clear();
    delegate->deviceWarning();
    ASSERT_EQ(sheets.all.size(), 1u);
    // The warning names remoteDebugPort in its title or its text.
    EXPECT_NE((sheets.all[0].messageText + sheets.all[0].informativeText).find("remoteDebugPort"), std::string::npos);

    const auto dir = project("dropped", {{"vantrel.json", R"({"projectName":"Dropped","type":"vantrel"})"}});
    // A dropped folder is opened like any other folder, and the drain lets the open finish.
    delegate->droppedFolder(dir.string());
    MainQueue::drain();
    EXPECT_EQ(defaults.string("workingDirectory"), dir.string() + "/");
    EXPECT_EQ(shell.screen, "WorkingViewController");
    // A host name set for the session leaves the settings file as it was.
    const std::string before = Utilities::stringWithContentsOfFile((dir / "vantrel.json").string());
    // A host name changed for the session updates the loaded values but is never written to the
    // file.
    delegate->config().setServerHostname("10.0.0.9");
    EXPECT_EQ(delegate->config().snapshot()->serverHostname, "10.0.0.9");
    EXPECT_EQ(Utilities::stringWithContentsOfFile((dir / "vantrel.json").string()), before);
    // An empty path forgets the remembered folder and opens nothing.
    delegate->droppedFolder("");
    EXPECT_FALSE(defaults.string("workingDirectory")) << "an empty path only forgets the folder";

    CompileResult plain, permanent;
    // Both issues belong to the same file, and only one is of type "permanent".
    plain.filePath = permanent.filePath = "Publish";
    plain.exception = permanent.exception = "failed";
    permanent.type = "permanent";
    StatusReport report;
    report.status = "500";
    report.compileErrors = {plain, permanent};
    delegate->updateStatusBar(report);
    ASSERT_EQ(delegate->compileErrors().size(), 2u);
    // Clearing a file's issues removes the ordinary one and keeps the permanent one.
    delegate->removeErrorsOfFile("Publish");
    ASSERT_EQ(delegate->compileErrors().size(), 1u);
    EXPECT_EQ(delegate->compileErrors()[0].type, "permanent");
}
