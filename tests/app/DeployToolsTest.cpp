// The dashboard's tools on the delegate as the program wires it: the dispatch by exact name, the
// checks of ".ftpsettings" and ".s3settings" with their sheets, the values the FTP job hands the
// engine, the FTP job's issues (the real engine against a closed port among them), and the
// own-bucket job over the real service client and a storage double, which keeps its place on the
// project's queue until the upload's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

#include "app/DelegateFixture.h"
#include "publish/ExportFolder.h"
#include "service/LocalServers.h"
#include "service/RecordingS3.h"
#include "service/VantrelAPI.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The exact informative text the FTP check puts on its sheet; the cases below compare it verbatim,
// so any change to the delegate's wording must be made here too.
constexpr const char* kFtpSheet =
    "Before you can publish via FTP you must create .ftpsettings file in the root of your project, please check the "
    "docs for more info.";
// The S3 counterpart of kFtpSheet, compared verbatim in the same way.
constexpr const char* kS3Sheet =
    "Before you can publish to Amazon S3 you must create .s3settings file in the root of your project, please check "
    "the docs for more info.";

// Fixture on top of the delegate doubles: SetUp wires the delegate, records every report it
// publishes and points the config at a fresh project folder under the doubles' root.
struct DeployRig : ::testing::Test, test::DelegateDoubles {
    // Every report in arrival order; the helpers below read each one's "status" field.
    std::vector<ordered_json> reports;
    // Holds what observeReports returns for the length of the test.
    Observation reporting;
    // The project folder; the config root is this path as text plus a trailing slash.
    fs::path project = root / "p" / "site";

    void SetUp() override {
        // The doubles are wired first, and the delegate is then observed and configured through
        // them.
        wire();
        reporting = delegate->observeReports([this](const ordered_json& r) { reports.push_back(r); });
        fs::create_directories(project);
        // Type "vantrel" is the non-simple mode, in which the deploys read the converted-html
        // export. The root ends in "/" like "/work/site/" in the FtpUpload test, so names appended
        // to it form paths.
        delegate->config().update([&](ConfigValues& v) {
            v.type = "vantrel";
            v.projectName = "Site";
            v.root = project.string() + "/";
        });
    }
    void TearDown() override {
        // The factory goes back to null here because S3Rig installs one whose lambdas capture the
        // fixture's this, and they must not outlive the test.
        unwire();
        VantrelAPI::setFactory(nullptr);
    }

    // Parents are created first, and the file is opened in binary mode so its bytes are exactly
    // the text given; an empty text gives an empty file, which the checks treat apart from a
    // missing one.
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((project / rel).parent_path());
        std::ofstream(project / rel, std::ios::binary) << text;
    }
    // The "status" of each report, in order, with "" for a report that has none.
    std::vector<std::string> statuses() const {
        std::vector<std::string> s;
        for (const auto& r : reports) s.push_back(r.value("status", ""));
        return s;
    }
    // True if any report so far had this status; used as the predicate of MainQueue::runUntil.
    bool reported(const std::string& status) const {
        const auto s = statuses();
        return std::find(s.begin(), s.end(), status) != s.end();
    }
    // The informative texts of every sheet shown so far, in order.
    std::vector<std::string> sheetTexts() const {
        std::vector<std::string> t;
        for (const auto& sheet : sheets.all) t.push_back(sheet.informativeText);
        return t;
    }
    // Searches from the newest report backwards for the latest "500" and returns nullptr if there
    // is none. Callers that dereference the result first wait for a "500" with runUntil.
    const ordered_json* lastIssueReport() const {
        for (auto r = reports.rbegin(); r != reports.rend(); ++r)
            if (r->value("status", "") == "500") return &*r;
        return nullptr;
    }
    // The messages of the delegate's activity list, in list order.
    std::vector<std::string> activityTexts() const {
        std::vector<std::string> t;
        for (const auto& a : *delegate->activities()) t.push_back(a.message());
        return t;
    }
    // How many "wakeUp" calls reached the shell; each FTP failure expects exactly one, and the
    // other outcomes expect none.
    size_t wakeUps() const { return std::count(shell.calls.begin(), shell.calls.end(), "wakeUp"); }
};

// ---- The dispatch ---------------------------------------------------------------------------------

TEST_F(DeployRig, OnlyExactToolNamesDoAnything) {
    // Every tool gets what it needs, valid-looking settings and a project URL, so an empty outcome
    // below can come only from the name.
    write(".ftpsettings", R"({"host":"127.0.0.1"})");
    write(".s3settings", R"({"accessKey":"AKU","secretKey":"SKU","bucket":"www"})");
    delegate->setProjectUrl("http://127.0.0.1:7781");
    // Each name is a recognised tool ("FTP", "s3", "exportHtml", "responsive") in another letter
    // case, with a trailing space or not recognised at all, and the empty string is included.
    for (const char* name : {"ftp", "S3", "Ftp", "Github", "EXPORTHTML", "Responsive", "BrowserStack", "FTP ", ""}) {
        delegate->actionTheTool(name);
        // Draining runs anything the call posted to the main queue before the four expectations
        // look.
        MainQueue::drain();
        EXPECT_TRUE(reports.empty()) << name;
        EXPECT_TRUE(sheets.all.empty()) << name;
        EXPECT_TRUE(opener.opened.empty()) << name;
        EXPECT_TRUE(analytics.entries.empty()) << name;
    }
}

TEST_F(DeployRig, ExportFromTheToolsRecordsItsEventAndTheMenuItemDoesNot) {
    delegate->setProjectUrl("");  // the export starts, then ends for want of a server
    struct Case {
        std::optional<std::string> name;
        std::string recorded;
    };
    // A set name is recorded as it stands; an empty name and no name both record "Blank Name".
    for (const Case& c : {Case{"Site", "Site"}, Case{"", "Blank Name"}, Case{std::nullopt, "Blank Name"}}) {
        delegate->config().update([&](ConfigValues& v) { v.projectName = c.name; });
        // Both lists are cleared so that each case counts only its own event and reports.
        analytics.entries.clear();
        reports.clear();
        delegate->actionTheTool("exportHtml");
        // The event is checked before the main loop runs, so actionTheTool records it
        // synchronously.
        ASSERT_EQ(analytics.entries.size(), 1u) << c.recorded;
        EXPECT_EQ(analytics.entries[0].name, "Export Html");
        EXPECT_EQ(analytics.entries[0].properties, (ordered_json{{"Project Name", c.recorded}}));
        ASSERT_TRUE(MainQueue::runUntil([&] { return reported("500"); }, 30s));
        // The job first reports "100" (working) and only later the failure.
        EXPECT_EQ(statuses().front(), "100");
        EXPECT_EQ((*lastIssueReport())["compileErrors"][0].value("exception", ""),
                  "Export failed: the preview server is not running");
    }
    analytics.entries.clear();
    reports.clear();
    // The export is started directly, as the menu item does: it fails in the same way but records
    // no analytics event.
    delegate->exportHtml();
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("500"); }, 30s));
    EXPECT_TRUE(analytics.entries.empty());
}

TEST_F(DeployRig, ResponsiveOpensThePreviewServersTestingPage) {
    delegate->setProjectUrl("http://127.0.0.1:7781");
    delegate->actionTheTool("responsive");
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"http://127.0.0.1:7781/_vantrel_responsive"}));
    // Opening the page is not a job, so no status is reported.
    EXPECT_TRUE(reports.empty());
}

// ---- The checks -----------------------------------------------------------------------------------

TEST_F(DeployRig, FailedChecksShowOneSheetAndReportNothing) {
    // Tools are named by their exact accepted spellings, "FTP" and "s3".
    struct Case {
        const char* tool;
        const char* file;
        std::optional<std::string> text;  // none: no file
        std::string sheet;
    };
    // For FTP the cases are a missing file, an empty file, an empty object, an array and a
    // truncated object, and even the truncated one gives the plain sheet. For S3 they add a
    // missing bucket, an empty accessKey, a numeric secretKey and a null bucket.
    const Case cases[] = {
        {"FTP", ".ftpsettings", std::nullopt, kFtpSheet},
        {"FTP", ".ftpsettings", "", kFtpSheet},
        {"FTP", ".ftpsettings", "{}", kFtpSheet},
        {"FTP", ".ftpsettings", R"(["host"])", kFtpSheet},
        {"FTP", ".ftpsettings", R"({"host":"h","password":"ftp-77c2")", kFtpSheet},
        {"s3", ".s3settings", std::nullopt, kS3Sheet},
        {"s3", ".s3settings", "", kS3Sheet},
        {"s3", ".s3settings", "{}", kS3Sheet},
        {"s3", ".s3settings", "[1]", kS3Sheet},
        {"s3", ".s3settings", R"({"accessKey":"AKU","secretKey":"SKU"})", kS3Sheet},
        {"s3", ".s3settings", R"({"accessKey":"","secretKey":"SKU","bucket":"www"})", kS3Sheet},
        {"s3", ".s3settings", R"({"accessKey":"AKU","secretKey":42,"bucket":"www"})", kS3Sheet},
        {"s3", ".s3settings", R"({"accessKey":"AKU","secretKey":"SKU","bucket":null})", kS3Sheet},
    };
    for (const Case& c : cases) {
        // A label for failure messages; "(none)" marks the case without a file.
        const std::string what = std::string(c.file) + " " + c.text.value_or("(none)");
        // The file is removed before it is written so that a missing-file case never sees the
        // previous case's file.
        fs::remove(project / c.file);
        if (c.text) write(c.file, *c.text);
        sheets.all.clear();
        delegate->actionTheTool(c.tool);
        MainQueue::drain();
        // There must be exactly one sheet, and it must carry the case's text.
        EXPECT_EQ(sheetTexts(), (std::vector<std::string>{c.sheet})) << what;
        // Every check sheet is titled "Warning!".
        EXPECT_EQ(sheets.all[0].messageText, "Warning!") << what;
        EXPECT_TRUE(reports.empty()) << what;
    }

    // A file that is not JSON: the reader's fault without what it read, the secret key included.
    write(".s3settings", R"({"accessKey":"AKU","secretKey":"SKU-9c1e)");
    sheets.all.clear();
    delegate->actionTheTool("s3");
    ASSERT_EQ(sheets.all.size(), 1u);
    const std::string text = sheets.all[0].informativeText;
    // rfind with position 0 tests for the prefix: it returns 0 only if the text starts with it.
    EXPECT_EQ(text.rfind("Please check your .s3settings file: ", 0), 0u) << text;
    // Something must follow the prefix, namely the JSON reader's message.
    EXPECT_GT(text.size(), std::string("Please check your .s3settings file: ").size()) << text;
    // The reader's message must not echo the unterminated secret key.
    EXPECT_EQ(text.find("SKU-9c1e"), std::string::npos) << text;
    EXPECT_TRUE(reports.empty());
}

// Keys of ".s3settings" in any letter case pass; ".ftpsettings" needs only one key. Without an
// export each job then shows its sheet and returns the status to "200".
TEST_F(DeployRig, PassedChecksReportWorkingAndAMissingExportEndsTheJob) {
    // "HOST" is upper case: the check accepts it, though the FtpUpload test below shows that
    // ftpUploadOf reads only the exact key "host".
    write(".ftpsettings", R"({"HOST":"127.0.0.1"})");
    write(".s3settings", R"({"ACCESSKEY":"AKU","SecretKey":"SKU","Bucket":"www"})");
    struct Case {
        const char* tool;
        const char* sheet;
    };
    for (const Case& c : {Case{"FTP", "Please convert to HTML before you attempt to FTP this project"},
                          Case{"s3", "Please convert to HTML before you attempt to push this project to Amazon S3"}}) {
        reports.clear();
        sheets.all.clear();
        delegate->actionTheTool(c.tool);
        // "100" is checked before the main loop runs, so it is reported synchronously once the
        // check passes.
        EXPECT_EQ(statuses(), (std::vector<std::string>{"100"})) << c.tool;
        // Any sheet seen later comes from the job, after the check.
        EXPECT_TRUE(sheets.all.empty()) << "no sheet from the check";
        // runUntil spins the main loop until a "200" report arrives, giving the job up to 30 s.
        ASSERT_TRUE(MainQueue::runUntil([&] { return reported("200"); }, 30s)) << c.tool;
        EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "200"})) << c.tool;
        // A "200" report carries an empty compileErrors array.
        EXPECT_EQ(reports.back()["compileErrors"], ordered_json::array());
        // The sheet that arrived during the job names the missing export, one text per tool.
        EXPECT_EQ(sheetTexts(), (std::vector<std::string>{c.sheet})) << c.tool;
    }
    // Neither job wakes the dashboard when it ends this way, unlike the FTP failures below.
    EXPECT_EQ(wakeUps(), 0u);
}

// ---- FTP ------------------------------------------------------------------------------------------

TEST(FtpUpload, SettingsBecomeTheEnginesValues) {
    // The full config is non-simple, has a root with a trailing slash and two ignored folders, and
    // later cases copy and change it.
    ConfigValues full;
    full.type = "vantrel";
    full.root = "/work/site/";
    full.ignoreDirs = {"ignore", "drafts/old"};
    // The settings text is parsed and handed on; ftpUploadOf returns either an FtpUpload or an
    // issue string. The parse result is dereferenced without a check, so every text given here is
    // valid JSON.
    const auto values = [&](const std::string& text, const ConfigValues& config) {
        return DeployJobs::ftpUploadOf(*json::parse(text).value, config);
    };
    // Expects an FtpUpload; otherwise it records a failure and returns a default FtpUpload so that
    // the expectations after it still run.
    const auto upload = [&](const std::string& text, const ConfigValues& config = {}) {
        auto v = values(text, config);
        EXPECT_TRUE(std::holds_alternative<FtpUpload>(v)) << text;
        return std::holds_alternative<FtpUpload>(v) ? std::get<FtpUpload>(v)
                                                                    : FtpUpload{};
    };

    // Every key the job reads, each of the expected type.
    const auto all = upload(R"({"host":"h","port":2121,"username":"u","password":"p w","path":"/site","secure":true})",
                            full);
    // No convertHtml.path and a non-simple type, so the folder is root + "converted-html".
    EXPECT_EQ(all.localFolder, "/work/site/converted-html");
    EXPECT_FALSE(all.simple);
    EXPECT_EQ(all.remoteDir, "/site");
    EXPECT_EQ(all.host, "h");
    // The engine gets text values: port 2121 becomes "2121", the bool true becomes "true", and
    // ignoreDirs are joined with commas.
    EXPECT_EQ(all.port, "2121");
    EXPECT_EQ(all.username, "u");
    EXPECT_EQ(all.password, "p w");
    EXPECT_EQ(all.ignore, "ignore,drafts/old");
    EXPECT_EQ(all.secure, "true");

    // Exact keys: another letter case, or a value that is not text, counts as missing.
    const auto loose = upload(R"({"Host":"h","PORT":21,"username":7,"password":null,"Secure":true})", full);
    EXPECT_EQ(loose.host, "");
    EXPECT_EQ(loose.port, "");
    EXPECT_EQ(loose.username, "");
    EXPECT_EQ(loose.password, "");
    // "Secure" is not the exact key, so secure stays at its default, "false".
    EXPECT_EQ(loose.secure, "false");

    struct Secure {
        const char* value;
        const char* passed;
    };
    // A number counts as true only when it equals 1 ("1" and "1.0"); 0, 2 and null give "false".
    for (const Secure& s : {Secure{"true", "true"}, Secure{"1", "true"}, Secure{"1.0", "true"}, Secure{"false", "false"},
                            Secure{"0", "false"}, Secure{"2", "false"}, Secure{"null", "false"}})
        EXPECT_EQ(upload(std::string(R"({"secure":)") + s.value + "}").secure, s.passed) << s.value;
    // A missing secure key gives "false".
    EXPECT_EQ(upload(R"({"host":"h"})").secure, "false");

    // An integral float is accepted, and 21.0 is passed as "21"; the ends 1 and 65535 pass
    // unchanged.
    for (const char* port : {"1", "65535", "21.0"})
        EXPECT_EQ(upload(std::string(R"({"port":)") + port + "}").port, std::string(port) == "21.0" ? "21" : port);
    struct Refused {
        std::string text, issue;
    };
    const std::string portIssue = "port must be a number from 1 to 65535";
    const std::string secureIssue = "secure must be true or false";
    // Refused ports: text, 0, 65536, a fraction, a negative number and a bool. Refused values of
    // secure: text and an array. Each yields the issue string instead of values.
    for (const Refused& r : {Refused{R"({"port":"21"})", portIssue}, Refused{R"({"port":0})", portIssue},
                             Refused{R"({"port":65536})", portIssue}, Refused{R"({"port":21.5})", portIssue},
                             Refused{R"({"port":-21})", portIssue}, Refused{R"({"port":true})", portIssue},
                             Refused{R"({"secure":"true"})", secureIssue}, Refused{R"({"secure":"false"})", secureIssue},
                             Refused{R"({"secure":[true]})", secureIssue}}) {
        auto v = values(r.text, full);
        ASSERT_TRUE(std::holds_alternative<std::string>(v)) << r.text;
        EXPECT_EQ(std::get<std::string>(v), r.issue) << r.text;
    }

    // The local folder: the export, in "convertHtml"."path" when set; the project in simple mode.
    ConfigValues elsewhere = full;
    // A relative path is joined to the root: "/work/site/" + "build/out/" + "converted-html".
    elsewhere.convertHtml.path = "build/out/";
    EXPECT_EQ(upload("{}", elsewhere).localFolder, "/work/site/build/out/converted-html");
    // An absolute path is used as it stands, with "converted-html" appended.
    elsewhere.convertHtml.path = "/srv/exports";
    EXPECT_EQ(upload("{}", elsewhere).localFolder, "/srv/exports/converted-html");
    ConfigValues simple = full;
    // Simple mode uploads the root itself and ignores convertHtml.path, but still passes the
    // ignored folders.
    simple.type = "simple";
    simple.convertHtml.path = "build";
    const auto plain = upload("{}", simple);
    EXPECT_TRUE(plain.simple);
    EXPECT_EQ(plain.localFolder, "/work/site/");
    EXPECT_EQ(plain.ignore, "ignore,drafts/old");
    ConfigValues named = full;
    named.type = "Simple";  // letter case does not count, as everywhere in the program
    named.convertHtml.path = "build";
    EXPECT_TRUE(upload("{}", named).simple);
    EXPECT_EQ(upload("{}", named).localFolder, "/work/site/");
}

TEST_F(DeployRig, FtpFailuresBecomeTheFtpWarningAndWakeTheDashboard) {
    // The export exists, so each job gets past the missing-export step and fails on its settings.
    write("converted-html/index.html", "<h1>hi</h1>");
    struct Case {
        std::string settings;
        std::string issue;  // a prefix
    };
    // The first two cases are refused by ftpUploadOf before the engine runs; the third reaches the
    // engine. Each expected text is "Please check your settings: " followed by the issue, and it
    // is matched as a prefix.
    const Case cases[] = {
        {R"({"host":"127.0.0.1","port":"21","username":"u","password":"ftp-77c2"})",
         "Please check your settings: port must be a number from 1 to 65535"},
        {R"({"host":"127.0.0.1","port":21,"username":"u","password":"ftp-77c2","secure":"true"})",
         "Please check your settings: secure must be true or false"},
        // The real engine and script, against a port where nothing listens.
        {R"({"host":"127.0.0.1","port":)" + std::to_string(vantrel::testing::closedPort()) +
             R"(,"username":"u","password":"ftp-77c2","path":"/site"})",
         "Please check your settings: Connecting to 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        write(".ftpsettings", c.settings);
        reports.clear();
        // The shell's calls are cleared so that wakeUps counts only this case.
        shell.calls.clear();
        delegate->actionTheTool("FTP");
        // 60 s, because the third case waits for the real engine's connection attempt.
        ASSERT_TRUE(MainQueue::runUntil([&] { return reported("500"); }, 60s)) << c.settings;
        // Exactly the working report and then the failure, nothing in between.
        EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "500"}));
        const ordered_json& failed = *lastIssueReport();
        ASSERT_EQ(failed["compileErrors"].size(), 1u);
        const ordered_json& issue = failed["compileErrors"][0];
        // The issue is filed under "FTP" as a warning.
        EXPECT_EQ(issue.value("filePath", ""), "FTP");
        EXPECT_EQ(issue.value("type", ""), "warning");
        const std::string text = issue.value("exception", "");
        EXPECT_EQ(text.rfind(c.issue, 0), 0u) << text;
        // The password never appears in the issue text.
        EXPECT_EQ(text.find("ftp-77c2"), std::string::npos) << text;
        // processedPaths holds only "FTP".
        EXPECT_EQ(failed["processedPaths"], (ordered_json{"FTP"}));
        // Exactly one wake-up per failure.
        EXPECT_EQ(wakeUps(), 1u) << c.settings;
        // Failures are reported as issues, not as sheets.
        EXPECT_TRUE(sheets.all.empty());
    }
    // A second failure took the first one's place.
    const auto listed = delegate->compileErrors();
    // After three failures, the delegate's issue list holds a single "FTP" entry.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const CompileResult& r) { return r.filePath == "FTP"; }),
              1);
}

// ---- Own Amazon S3 bucket ----------------------------------------------------------------------

struct S3Rig : DeployRig {
    // Records every put; each ForwardingS3 made by the factory below forwards to it.
    vantrel::testing::RecordingS3 storage;
    // One "accessKey:secretKey@region" entry per S3 client made, written under regionsMutex.
    std::vector<std::string> regions;
    std::mutex regionsMutex;

    void SetUp() override {
        DeployRig::SetUp();
        // The service client is an OnlineVantrelAPI whose S3 client maker records the keys and
        // region and returns a forwarder to storage. DeployRig::TearDown clears the factory.
        VantrelAPI::setFactory([this](VantrelAPIHost& host) {
            return std::make_unique<OnlineVantrelAPI>(
                host, ServiceSettings::current(), [this](const s3::S3Credentials& keys, const std::string& region) {
                    std::lock_guard lock(regionsMutex);
                    regions.push_back(keys.accessKey + ":" + keys.secretKey + "@" + region);
                    return std::make_unique<vantrel::testing::ForwardingS3>(storage);
                });
        });
        // A two-file export in the default place, and settings that name a region.
        write("converted-html/index.html", "<h1>hi</h1>");
        write("converted-html/css/styles.css", "h1{}");
        write(".s3settings", R"({"accessKey":"AKU","secretKey":"SKU","bucket":"www","region":"EU_WEST_1"})");
    }
    // Each put as "bucket key contentType", taken under storage's mutex. A set is used so the
    // order in which files are uploaded does not matter.
    std::set<std::string> keys() {
        std::lock_guard lock(storage.mutex);
        std::set<std::string> k;
        for (const auto& p : storage.puts) k.insert(p.bucket + " " + p.key + " " + p.contentType);
        return k;
    }
};

TEST_F(S3Rig, TheExportGoesIntoTheBucketAndItsEndIsReported) {
    delegate->actionTheTool("s3");
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("200"); }, 30s));
    // Draining after "200" lets the activity entry posted at the end be seen.
    MainQueue::drain();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "200"}));
    // The HTML key carries a charset; the CSS key does not.
    EXPECT_EQ(keys(), (std::set<std::string>{"www index.html text/html; charset=utf-8", "www css/styles.css text/css"}));
    // One client was made, with the keys and the region exactly as the settings give them.
    EXPECT_EQ(regions, (std::vector<std::string>{"AKU:SKU@EU_WEST_1"}));
    const auto lines = activityTexts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Successfully published to Amazon S3");
    // A successful upload does not wake the dashboard.
    EXPECT_EQ(wakeUps(), 0u);

    // A refused put: the "AmazonS3" issue and "500".
    storage.beforePut = [](size_t) { return std::optional<std::string>("NoSuchBucket: The specified bucket does not exist"); };
    reports.clear();
    delegate->actionTheTool("s3");
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("500"); }, 30s));
    const ordered_json& failed = *lastIssueReport();
    EXPECT_EQ(failed["compileErrors"][0].value("filePath", ""), "AmazonS3");
    // The issue text is "Amazon S3 - upload failed: " followed by the storage's error as it
    // stands.
    EXPECT_EQ(failed["compileErrors"][0].value("exception", ""),
              "Amazon S3 - upload failed: NoSuchBucket: The specified bucket does not exist");
    EXPECT_EQ(statuses().front(), "100");
}

TEST_F(S3Rig, AnExportElsewhereIsTheOneUploaded) {
    // The relative path "build" resolves to project/build/converted-html, so SetUp's export in
    // project/converted-html is not the one sent.
    write("build/converted-html/about.html", "about");
    delegate->config().update([&](ConfigValues& v) { v.convertHtml.path = "build"; });
    delegate->actionTheTool("s3");
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("200"); }, 30s));
    EXPECT_EQ(keys(), (std::set<std::string>{"www about.html text/html; charset=utf-8"}));
}

// The folder the deploys read follows the export's own rule: inside the project (a link that stays
// inside too), or an export folder of the home folder that holds nothing but what an export put
// there. Anywhere else, or when "converted-html" is a link out of the project, the deploy is
// refused with the reason before anything is listed or sent; simple-mode FTP is not concerned.
struct ExportPlaces : S3Rig {
    // The home folder and a folder outside both it and the project, each under root.
    fs::path home = root / "home";
    fs::path elsewhere = root / "elsewhere";  // outside the project and the home folder
    std::optional<std::string> savedHome, savedData;

    void SetUp() override {
        S3Rig::SetUp();
        // HOME and XDG_DATA_HOME are saved so TearDown can restore or unset them, and are then
        // pointed at folders under root so the home-folder rule applies to the test's tree.
        for (auto [name, saved] : {std::pair{"HOME", &savedHome}, std::pair{"XDG_DATA_HOME", &savedData}})
            if (const char* value = std::getenv(name)) *saved = value;
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::create_directories(home / "site");
        // A file that must never reach the bucket.
        fs::create_directories(elsewhere / "converted-html");
        std::ofstream(elsewhere / "converted-html" / "private.html") << "private";
        // The target of the outward link in the second case; its file must not be uploaded.
        fs::create_directories(root / "keys");
        std::ofstream(root / "keys" / "id_ed25519") << "PRIVATE KEY";
    }
    void TearDown() override {
        // The environment is restored before S3Rig's teardown runs.
        for (auto [name, saved] : {std::pair{"HOME", &savedHome}, std::pair{"XDG_DATA_HOME", &savedData}}) {
            if (*saved) ::setenv(name, (*saved)->c_str(), 1);
            else ::unsetenv(name);
        }
        S3Rig::TearDown();
    }
    void exportTo(const std::optional<std::string>& path) {
        delegate->config().update([&](ConfigValues& v) { v.convertHtml.path = path; });
    }
    // Only the parent is resolved, so a converted-html that is a link appears under its own name
    // rather than its target's, which is how the expected reasons spell it.
    std::string canonical(const fs::path& p) const { return (fs::canonical(p.parent_path()) / p.filename()).string(); }
};

TEST_F(ExportPlaces, TheDeploysReadTheExportOnlyWhereTheExportMayWrite) {
    const std::string outside = canonical(elsewhere / "converted-html") +
                                " lies outside the project and the home folder: choose a folder inside the project";
    const std::string linkOut = canonical(project / "converted-html") + " is a link that leads out of the project";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string refused;          // the reason, or "" when the upload goes ahead
        std::set<std::string> keys;  // what the bucket gets
    };
    // The cases run in order, and each builds on the state the previous one left: the link
    // replaces the folder, a second link replaces the first, and the user's file is later swapped
    // for an export's.
    const Case cases[] = {
        {"a folder elsewhere", [&] { exportTo(elsewhere.string()); }, outside, {}},
        {"converted-html a link out of the project",
         [&] {
             // No path brings the export back to its default place, project/converted-html.
             exportTo(std::nullopt);
             fs::remove_all(project / "converted-html");
             fs::create_directory_symlink(root / "keys", project / "converted-html");
         },
         linkOut, {}},
        {"converted-html a link to a folder of the project",
         [&] {
             // fs::remove on a symlink removes the link, not the folder it leads to.
             fs::remove(project / "converted-html");
             write("dist/index.html", "<h1>dist</h1>");
             // The relative target "dist" resolves inside the project.
             fs::create_directory_symlink("dist", project / "converted-html");
         },
         "", {"www index.html text/html; charset=utf-8"}},
        {"a folder of the home folder with a file of the user's",
         [&] {
             fs::create_directories(home / "site" / "converted-html");
             std::ofstream(home / "site" / "converted-html" / "notes.txt") << "mine";
             // home/site lies in the home folder, but notes.txt was not made by an export, so the
             // deploy is refused.
             exportTo((home / "site").string());
         },
         canonical(home / "site" / "converted-html") + " holds files the export did not make (notes.txt)", {}},
        {"an export folder of the home folder that an export filled",
         [&] {
             fs::remove(home / "site" / "converted-html" / "notes.txt");
             std::ofstream(home / "site" / "converted-html" / "about.html") << "about";
             // The folder is recorded as filled by an export of this project, which the
             // home-folder rule requires.
             export_folder::recordFilled(project, home / "site" / "converted-html");
         },
         "", {"www about.html text/html; charset=utf-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        {
            // Puts are cleared under the same mutex the upload worker writes under.
            std::lock_guard lock(storage.mutex);
            storage.puts.clear();
        }
        reports.clear();
        delegate->actionTheTool("s3");
        // Either ending is accepted, since refused cases report "500".
        ASSERT_TRUE(MainQueue::runUntil([&] { return reported("200") || reported("500"); }, 30s));
        MainQueue::drain();
        // For a refused case the expected set is empty: nothing was sent.
        EXPECT_EQ(keys(), c.keys);
        // Only refused cases go on to the FTP part below.
        if (c.refused.empty()) {
            EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "200"}));
            continue;
        }
        ASSERT_NE(lastIssueReport(), nullptr);
        EXPECT_EQ((*lastIssueReport())["compileErrors"][0].value("exception", ""),
                  "Amazon S3 - upload failed: " + c.refused);

        // The FTP deploy, against a port where nothing listens: refused before it connects.
        write(".ftpsettings", R"({"host":"127.0.0.1","port":)" + std::to_string(vantrel::testing::closedPort()) +
                                  R"(,"username":"u","password":"pw"})");
        reports.clear();
        delegate->actionTheTool("FTP");
        ASSERT_TRUE(MainQueue::runUntil([&] { return reported("500"); }, 60s));
        EXPECT_EQ((*lastIssueReport())["compileErrors"][0].value("exception", ""),
                  "Please check your settings: " + c.refused);
    }
}

// A deploy asked after an own-bucket upload starts only when that upload has ended: it would
// otherwise read an export being rewritten.
TEST_F(S3Rig, TheUploadKeepsItsPlaceOnTheProjectsQueueUntilItEnds) {
    // putEntered signals that the worker has reached its first put; letPutGo lets that put
    // continue.
    std::promise<void> putEntered, letPutGo;
    auto go = letPutGo.get_future().share();
    // Counted atomically because puts run on the upload's worker; only the first put blocks.
    std::atomic<int> entered{0};
    bool released = false;
    struct Release {  // a failed assertion must not leave the upload's worker waiting
        std::promise<void>& promise;
        bool& done;
        // This runs when the test leaves the scope, including by a failed ASSERT. It sets the
        // promise only if the test has not, since a second set_value would throw.
        ~Release() {
            if (!done) promise.set_value();
        }
    } release{letPutGo, released};
    // The first put reports its arrival and blocks until released; every put then succeeds.
    storage.beforePut = [&](size_t) -> std::optional<std::string> {
        if (entered++ == 0) {
            putEntered.set_value();
            go.wait();
        }
        return std::nullopt;
    };
    write(".ftpsettings", R"({"host":"127.0.0.1","port":"21"})");  // refused by the job, no child
    // Both are asked back to back; the FTP job's refusal can only be reported once the upload has
    // ended.
    delegate->actionTheTool("s3");
    delegate->actionTheTool("FTP");
    auto inPut = putEntered.get_future();
    // Waits until the worker is blocked inside the first put.
    ASSERT_TRUE(MainQueue::runUntil([&] { return inPut.wait_for(0s) == std::future_status::ready; }, 30s));
    // While the upload is under way, the FTP job waits behind it (a second of main loop gives a
    // job that did not wait the time to report).
    EXPECT_FALSE(MainQueue::runUntil([&] { return reported("500"); }, 1s));
    // Frees the put; released stops the destructor from setting the promise again.
    letPutGo.set_value();
    released = true;
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("500"); }, 30s));
    // Both tools report "100" at once; then the upload's "200" and only after it the FTP job's
    // "500", which shows the FTP job waited.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "100", "200", "500"}));
}

// ---- The encoder ----------------------------------------------------------------------------------

TEST(DeployEncoding, UrlEncodingEscapesEverythingButUnreservedBytes) {
    struct Case {
        std::string text, encoded;
    };
    // Letters, digits and "-_.~" stay as they are; every other byte becomes "%" and two upper-case
    // hex digits. Multibyte UTF-8 is encoded byte by byte ("ä" → "%C3%A4"), and the empty text
    // stays empty.
    for (const Case& c : {Case{"o/r@x:y", "o%2Fr%40x%3Ay"}, Case{"a-b_c.d~e", "a-b_c.d~e"},
                          Case{"!*'\"();&=+$,?%#[] ", "%21%2A%27%22%28%29%3B%26%3D%2B%24%2C%3F%25%23%5B%5D%20"},
                          Case{"<>{}|\\^`", "%3C%3E%7B%7D%7C%5C%5E%60"}, Case{"pässwörd", "p%C3%A4ssw%C3%B6rd"},
                          Case{"", ""}})
        EXPECT_EQ(RVAppDelegate::urlEncodeUsingEncoding(c.text, TextEncoding::UTF8), c.encoded) << c.text;
}

}  // namespace
