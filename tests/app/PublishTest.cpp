// Publishing from the delegate, as the program wires it, against the service stand-in and a
// storage double: the sheets, the requests, the reports, the button, the settings file, view
// online and the download of a published project.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/DelegateFixture.h"
#include "core/Utilities.h"
#include "platform/AppFolders.h"
#include "service/RecordingS3.h"
#include "service/ServiceStandIn.h"
#include "service/VantrelAPI.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vantrel::testing::Forced;

namespace {


struct PublishRig : ::testing::Test, test::DelegateDoubles {
    vantrel::testing::ServiceStandIn standIn{VANTREL_FIXTURES "/service"};
    vantrel::testing::RecordingS3 storage;
    // Every report the delegate sends, in order; statuses() and lastIssue() read from it.
    std::vector<ordered_json> reports;
    // Names of the download notifications received, in order.
    std::vector<std::string> posted;
    Observation reporting;
    // Held as fields so they last as long as the fixture.
    std::vector<Observation> downloads;
    fs::path shop = root / "p" / "shop";

    void SetUp() override {
        wire();
        token.set("T1");
        ServiceSettings s{standIn.url("/v2"), standIn.url("/gh"), standIn.url("/proxy/port"), "io.vantrel.api",
                          "com.github.api"};
        // Both the online API's storage and the delegate's own storage maker forward into
        // `storage`, so puts, stored objects and listings from either path are seen in one place.
        VantrelAPI::setFactory([this, s](VantrelAPIHost& host) {
            return std::make_unique<OnlineVantrelAPI>(
                host, s, [this](const s3::S3Credentials&, const std::string&) { return std::make_unique<vantrel::testing::ForwardingS3>(storage); });
        });
        delegate->setStorageMaker([this](const s3::S3Credentials&) { return std::make_unique<vantrel::testing::ForwardingS3>(storage); });
        reporting = delegate->observeReports([this](const ordered_json& r) { reports.push_back(r); });
        for (const char* name : {"startDownloadProject", "endDownloadProject"})
            downloads.push_back(center.addObserver(name, [this](const Notification& n) { posted.push_back(n.name); }));
        // Parent folders are made first because "templates" and "images" do not exist yet.
        for (const auto& [name, text] :
             std::map<std::string, std::string>{{"vantrel.json", R"({"projectName":"Shop","type":"vantrel"})"},
                                                {"templates/index.liquid", "<img src='images/logo.png'>"},
                                                {"images/logo.png", "png"}}) {
            fs::create_directories((shop / name).parent_path());
            std::ofstream(shop / name) << text;
        }
        defaults.setString("workingDirectory", shop.string() + "/");
        // The description holds a space and "&", which show up percent-encoded in the publish
        // request body.
        delegate->config().update([&](ConfigValues& v) {
            v.projectName = "Shop";
            v.projectDescription = "Tea & cake";
            v.root = shop.string() + "/";
        });
    }
    void TearDown() override { VantrelAPI::setFactory(nullptr); }

    // The "status" of each report, "" when a report has none.
    std::vector<std::string> statuses() const {
        std::vector<std::string> s;
        for (const auto& r : reports) s.push_back(r.value("status", ""));
        return s;
    }
    bool reported(const std::string& status) const {
        auto s = statuses();
        return std::find(s.begin(), s.end(), status) != s.end();
    }
    // Presses OK on the confirmation and runs the main loop until `done`.
    bool publish(const std::function<bool()>& done) {
        delegate->uploadClick();
        if (!sheets.endFront()) return false;
        return MainQueue::runUntil(done, 30s);
    }
    // The exception of the first issue in the most recent "500" report, or "" when there is none.
    std::string lastIssue() const {
        for (auto r = reports.rbegin(); r != reports.rend(); ++r)
            if (r->value("status", "") == "500") return (*r)["compileErrors"][0].value("exception", "");
        return "";
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> t;
        for (const auto& r : standIn.requests()) t.push_back(r.method + " " + r.path());
        return t;
    }
};

TEST_F(PublishRig, FirstPublishUploadsCompletesAndRecordsTheId) {
    delegate->uploadClick();
    ASSERT_EQ(sheets.all.size(), 1u);
    EXPECT_EQ(sheets.all[0].messageText, "Confirm publish");
    EXPECT_NE(sheets.all[0].informativeText.find("?  All files"), std::string::npos);
    sheets.endFront();
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("201"); }, 30s)) << ::testing::PrintToString(statuses());
    MainQueue::drain();

    const auto s = statuses();
    // With three files the statuses run 100, 103, 104, 105, 105, 201: six reports, two of them
    // 105, which is size minus four.
    ASSERT_GE(s.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 3), (std::vector<std::string>{"100", "103", "104"}));
    EXPECT_EQ(s.back(), "201");
    EXPECT_EQ(std::count(s.begin(), s.end(), "105"), static_cast<long>(s.size()) - 4) << "one per file but the last";
    EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v2/publish", "POST /v2/completepublish"}));
    const auto requests = standIn.requests();
    // The first publish sends an empty id; the description is form-encoded.
    EXPECT_EQ(requests[0].body, "name=Shop&description=Tea%20%26%20cake&id=&domain=&password=");
    EXPECT_EQ(requests[1].body, "name=Shop&id=p42");

    std::set<std::string> keys;
    for (const auto& p : storage.puts) keys.insert(p.key);
    EXPECT_EQ(keys, (std::set<std::string>{"u1/shop/vantrel.json", "u1/shop/templates/index.liquid",
                                           "u1/shop/images/logo.png"}));
    // The relative image source is rewritten to an absolute address of bucket b and the prefix
    // before storing.
    EXPECT_EQ(storage.objects["b/u1/shop/templates/index.liquid"],
              "<img src='https://storage.example.test/b/u1/shop/images/logo.png'>");

    auto settings = json::parseFile(shop / "vantrel.json");
    ASSERT_TRUE(settings);
    // Only "publishedId" is added, after the keys the file already had, in their order.
    EXPECT_EQ(json::dump(*settings.value), R"({"projectName":"Shop","type":"vantrel","publishedId":"p42"})");
    EXPECT_EQ(delegate->config().snapshot()->publishedId, "p42");
    EXPECT_EQ(defaults.string("amazonurl"), "https://storage.example.test");
    ASSERT_FALSE(shell.progress.empty());
    EXPECT_EQ(shell.progress.back(), 0.0);
    // The button must go off, and come on again later in the calls.
    const auto off = std::find(shell.calls.begin(), shell.calls.end(), "publishButton off");
    ASSERT_NE(off, shell.calls.end());
    EXPECT_NE(std::find(off, shell.calls.end(), "publishButton on"), shell.calls.end()) << "on again after the upload";
    EXPECT_TRUE(std::any_of(analytics.entries.begin(), analytics.entries.end(),
                            [](const auto& e) { return e.name == "Published" && e.properties["Publish Id"] == "p42"; }));

    // The next publish names its id and shows the repeat sheet; with every file older than the
    // last push and stored, there is nothing to do. (Moving the dates back is itself a change to
    // the record this push kept: without that record, as after a push made elsewhere, the dates
    // alone decide.)
    const fs::path record = Utilities::applicationFilesDirectory() / "pushes" / "p42.json";
    EXPECT_TRUE(fs::exists(record)) << "the push is recorded";
    // The record is removed, every file is dated an hour back, and the listing gets each stored
    // key without its "b/" bucket part, so every file is older than the push and already stored.
    fs::remove(record);
    for (const auto& e : fs::recursive_directory_iterator(shop))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - 1h);
    for (const auto& [key, bytes] : storage.objects) storage.listing.push_back(key.substr(2));
    reports.clear();
    delegate->uploadClick();
    EXPECT_EQ(sheets.all.back().informativeText, "Are you sure you wish to publish this project to the Vantrel service?");
    sheets.endFront();
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("210") || reported("201"); }, 30s));
    // The third request carries the id kept by the first publish.
    EXPECT_EQ(standIn.requests()[2].body, "name=Shop&description=Tea%20%26%20cake&id=p42&domain=&password=");
    EXPECT_TRUE(reported("210")) << "nothing changed since the last push";
}

TEST_F(PublishRig, RefusedRepliesBecomePublishIssuesAndSendNothingToStorage) {
    struct Case {
        const char* name;
        std::string path;
        Forced forced;
        std::string issue;
        bool help;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"refused", "/v2/publish", Forced::answer(403, R"({"Message":"Quota"})"), "Publish issue: Quota", true,
         {"POST /v2/publish"}},
        {"empty", "/v2/publish", Forced::answer(200, ""), "Publish issue", true, {"POST /v2/publish"}},
        {"bad id", "/v2/publish",
         Forced::answer(200, R"({"Id":"../x","AmazonUrl":"http://s","AmazonBucket":"b","AmazonPrefix":"u1/shop",)"
                             R"("AccessKeyId":"A","SecretAccessKey":"S","Token":"T"})"),
         "Publish issue: invalid project id", true, {"POST /v2/publish"}},
        {"completion refused", "/v2/completepublish", Forced::answer(500, R"({"Message":"nope"})"),
         "Publish issue: nope", true, {"POST /v2/publish", "POST /v2/completepublish"}},
    };
    // Read once; each case must leave the settings file byte for byte as it was.
    const std::string settingsBefore = Utilities::stringWithContentsOfFile(shop / "vantrel.json");
    for (const Case& c : cases) {
        reports.clear();
        opener.opened.clear();
        storage.puts.clear();
        standIn.force(c.path, c.forced);
        // Requests made before this case, so only the new ones are compared.
        const size_t before = standIn.requests().size();
        ASSERT_TRUE(publish([&] { return reported("500"); })) << c.name;
        MainQueue::drain();
        EXPECT_EQ(lastIssue(), c.issue) << c.name;
        // Every case opens the publish help page exactly once.
        EXPECT_EQ(opener.opened, c.help ? std::vector<std::string>{VANTREL_HELP_URL "/faqs#publish"}
                                        : std::vector<std::string>{})
            << c.name;
        auto t = targets();
        EXPECT_EQ(std::vector<std::string>(t.begin() + before, t.end()), c.requests) << c.name;
        EXPECT_EQ(Utilities::stringWithContentsOfFile(shop / "vantrel.json"), settingsBefore) << c.name;
        EXPECT_FALSE(delegate->uploadHappening()) << c.name;
        standIn.force(c.path, Forced{});
    }
    // Of these cases only the last got a usable id from the publish answer, and it stays in the
    // config though the completion was refused.
    EXPECT_EQ(delegate->config().snapshot()->publishedId, "p42") << "set before the service confirmed";
}

// The count includes the three files of the project; collections never count.
TEST_F(PublishRig, ManyChangedFilesAskAgainAndCancelSendsNothingToStorage) {
    for (int i = 0; i < 250; ++i) {
        // 246 pages and 4 files under collections; with the project's three files that is 249
        // counted files.
        const fs::path file = shop / (i < 246 ? "pages" : "collections") / ("p" + std::to_string(i) + ".html");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << i;
    }
    // 249 counted files: no second sheet.
    ASSERT_TRUE(publish([&] { return reported("201"); }));
    EXPECT_EQ(sheets.all.size(), 1u);

    // One more page makes 250 counted files, enough for the second sheet.
    std::ofstream(shop / "pages" / "one-more.html") << "x";
    reports.clear();
    storage.puts.clear();
    const size_t before = standIn.requests().size();
    delegate->uploadClick();
    ASSERT_TRUE(sheets.endFront());
    // The second sheet comes only after the publish request is answered, so the loop runs until it
    // waits.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !sheets.waiting.empty(); }, 30s));
    EXPECT_EQ(sheets.waiting.front().informativeText,
              "You are publishing more than 250 files, this initial publish may be slow - are all files necessary "
              "for Vantrel to use online?");
    // The button after the first cancels: the run ends with a 200 report and no puts.
    sheets.endFront(kAlertFirstButtonReturn + 1);
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("200"); }, 30s));
    MainQueue::drain();
    EXPECT_TRUE(storage.puts.empty());
    // Only the publish request is sent; the completion never is.
    EXPECT_EQ(standIn.requests().size(), before + 1) << "the publish request alone";
    EXPECT_FALSE(delegate->uploadHappening());
}

TEST_F(PublishRig, ASecondPublishDuringAnUploadSendsNothing) {
    delegate->uploadClick();
    ASSERT_TRUE(sheets.endFront());
    EXPECT_TRUE(delegate->uploadHappening());
    // A second click while the upload runs shows no sheet and adds no requests.
    delegate->uploadClick();
    EXPECT_TRUE(sheets.waiting.empty()) << "no sheet while a publish runs";
    ASSERT_TRUE(MainQueue::runUntil([&] { return reported("201"); }, 30s));
    MainQueue::drain();
    EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v2/publish", "POST /v2/completepublish"}));
    EXPECT_FALSE(delegate->uploadHappening());
}

TEST_F(PublishRig, AFailedPutReportsAndNeverCompletes) {
    // The put numbered 2 fails with the storage's message; the others go through.
    storage.beforePut = [](size_t n) { return n == 2 ? std::optional<std::string>("NoSuchBucket: gone") : std::nullopt; };
    ASSERT_TRUE(publish([&] { return reported("500"); }));
    MainQueue::drain();
    EXPECT_EQ(lastIssue(), "Publish error - upload failed: NoSuchBucket: gone");
    // No completion request follows the failed put.
    EXPECT_EQ(targets(), std::vector<std::string>{"POST /v2/publish"});
    EXPECT_EQ(shell.calls.back(), "publishButton on");
}

TEST_F(PublishRig, ViewOnlineOpensOnlyWebAddresses) {
    delegate->config().setPublishedId("p7");
    struct Case {
        std::optional<Forced> forced;
        std::vector<std::string> opened;
        size_t sheets;
    };
    const Case cases[] = {
        {std::nullopt, {"https://sites.example.test/p7"}, 0},
        {Forced::answer(200, R"({"Message":"javascript:x"})"), {}, 1},
        {Forced::answer(500, R"({"Message":"https://x.test"})"), {}, 1},
        {Forced::answer(200, R"({"Message":"http://127.0.0.1:1/shop"})"), {"http://127.0.0.1:1/shop"}, 0},
    };
    for (const Case& c : cases) {
        standIn.force("/v2/getprojecturl", c.forced.value_or(Forced{}));
        opener.opened.clear();
        sheets.all.clear();
        const size_t before = standIn.requests().size();
        delegate->worldClick();
        // Waits for the request, then up to five seconds for either an opened address or a sheet.
        ASSERT_TRUE(MainQueue::runUntil([&] { return standIn.requests().size() > before; }, 30s));
        MainQueue::runUntil([&] { return !opener.opened.empty() || !sheets.all.empty(); }, 5s);
        EXPECT_EQ(opener.opened, c.opened);
        EXPECT_EQ(sheets.all.size(), c.sheets);
        if (c.sheets) {
            EXPECT_EQ(sheets.all[0].messageText, "Error connecting to service");
        }
    }
    // An empty id gives no request.
    delegate->config().setPublishedId("");
    const size_t before = standIn.requests().size();
    delegate->worldClick();
    MainQueue::drain();
    EXPECT_EQ(standIn.requests().size(), before);
}

TEST_F(PublishRig, DownloadWritesTheObjectsAndUndoesTheRewriting) {
    const std::string base = "https://storage.example.test/b/u1/shop/";
    // Objects are keyed with the bucket "b/", the listing without it; "u1/shop/t/" is a folder key
    // with no object.
    storage.objects = {{"b/u1/shop/templates/index.liquid", "{{ '" + base + "css/site.min.css' | asset_url: 'u1/shop' | stylesheet_tag }}"},
                       {"b/u1/shop/js/app.js", "x('" + base + "images/logo.png')"},
                       {"b/u1/shop/collections.zip", "zip"}};
    storage.listing = {"u1/shop/templates/index.liquid", "u1/shop/js/app.js", "u1/shop/collections.zip", "u1/shop/t/"};
    const fs::path folder = root / "download";
    fs::create_directories(folder);
    delegate->tryDownload("p7", folder.string());
    ASSERT_TRUE(MainQueue::runUntil([&] { return posted.size() == 2; }, 30s));
    EXPECT_EQ(posted, (std::vector<std::string>{"startDownloadProject", "endDownloadProject"}));
    // In the template the absolute base and the asset_url prefix argument are both taken out
    // again.
    EXPECT_EQ(Utilities::stringWithContentsOfFile(folder / "templates/index.liquid"),
              "{{ '/css/site.min.css' | asset_url | stylesheet_tag }}");
    // The script keeps its absolute address unchanged.
    EXPECT_EQ(Utilities::stringWithContentsOfFile(folder / "js/app.js"), "x('" + base + "images/logo.png')");
    // collections.zip is listed and stored but never written.
    EXPECT_FALSE(fs::exists(folder / "collections.zip"));
    EXPECT_TRUE(sheets.all.empty());

    // A key that would leave the folder writes nothing there and ends with the sheet.
    posted.clear();
    // A key whose path climbs out of the target folder: nothing is written anywhere, both
    // notifications still come, and the sorry sheet ends the download.
    storage.objects["b/u1/shop/../../x"] = "outside";
    storage.listing = {"u1/shop/../../x"};
    const fs::path second = root / "d2" / "in";
    fs::create_directories(second);
    delegate->tryDownload("p7", second.string());
    ASSERT_TRUE(MainQueue::runUntil([&] { return posted.size() == 2 && !sheets.all.empty(); }, 30s));
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists(root / "d2" / "x"));
    EXPECT_TRUE(fs::is_empty(second));
    EXPECT_EQ(sheets.all[0].informativeText, "Sorry I was unable to download the project at this time, please try again.");
}

TEST_F(PublishRig, FailedLookupDownloadsNothing) {
    // Every stored object, the store's root included, would be a file of the download.
    storage.objects = {{"b/index.html", "root"}, {"b/u1/shop/a.html", "a"}};
    storage.listing = {"index.html", "u1/shop/a.html"};
    const std::string storageFields =
        R"("AmazonUrl":"https://s","AmazonBucket":"b","AccessKeyId":"A","SecretAccessKey":"S","Token":"T")";
    const struct {
        const char* name;
        Forced forced;
    } cases[] = {
        {"refused with a JSON body", Forced::answer(401, R"({"Message":"Unauthorized"})")},
        {"server error with storage fields", Forced::answer(500, "{" + storageFields + R"(,"AmazonPrefix":"u1/shop"})")},
        {"no prefix", Forced::answer(200, "{" + storageFields + "}")},
        {"empty prefix", Forced::answer(200, "{" + storageFields + R"(,"AmazonPrefix":""})")},
        {"prefix leaving its folder", Forced::answer(200, "{" + storageFields + R"(,"AmazonPrefix":"u1/.."})")},
    };
    int round = 0;
    for (const auto& c : cases) {
        standIn.force("/v2/downloadPublished", c.forced);
        posted.clear();
        // Sheets left from the previous round are ended and forgotten, so each case sees its own.
        sheets.endAll();
        sheets.all.clear();
        // A fresh empty folder each round, so its emptiness shows this case alone wrote nothing.
        const fs::path folder = root / ("failed" + std::to_string(round++));
        fs::create_directories(folder);
        delegate->tryDownload("p7", folder.string());
        ASSERT_TRUE(MainQueue::runUntil([&] { return posted.size() == 2 && !sheets.all.empty(); }, 30s)) << c.name;
        EXPECT_EQ(sheets.all[0].informativeText, "Sorry I was unable to download the project at this time, please try again.")
            << c.name;
        EXPECT_TRUE(fs::is_empty(folder)) << c.name;
    }
    standIn.force("/v2/downloadPublished", Forced{});
}

}  // namespace
