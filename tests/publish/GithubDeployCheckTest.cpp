// The GitHub Pages tool's settings check on the wired delegate: each missing piece gives its
// sheet and no status report; a complete file with a stored password reports "100" and queues
// the push, which here ends at once for want of an export.
#include <gtest/gtest.h>

#include <functional>

#include "app/DelegateFixture.h"
#include "publish/GithubPages.h"
#include "publish/GitServers.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

// A guid already in the required form, so every case built from complete() passes the guid check.
constexpr const char* kGuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Uses the key spellings "Username", "PASSWORD", "githubpages", "RepoUrl" and "Branch". The
// complete case passing shows the check accepts them. The password is empty because the check
// takes it from the credential store.
ordered_json complete() {
    ordered_json s = ordered_json::parse(R"({"Username": "u", "PASSWORD": "", "name": "N", "email": "n@example.test",
        "githubpages": {"RepoUrl": "https://localhost:1/r.git", "Branch": "gh-pages"}})");
    s["githubpages"]["guid"] = kGuid;
    return s;
}

// A wired delegate over the doubles, with a project folder, the reports it emits in order, and the
// subscription that gathers them held in `watch`.
struct CheckRig : DelegateDoubles {
    fs::path project = root / "project";
    std::vector<ordered_json> reports;
    Observation watch;
    // XDG_CACHE_HOME is pointed into the rig's root first, so anything the delegate caches stays
    // inside the test folder.
    CheckRig() {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(project);
        // The rig's store is installed before wire(), and the destructor uninstalls it only after
        // unwire(), so the delegate never works without it.
        CredentialStore::install(store);
        wire();
        // The project root is set with a trailing "/".
        delegate->config().setRoot(project.string() + "/");
        watch = delegate->observeReports([this](const ordered_json& r) { reports.push_back(r); });
    }
    ~CheckRig() {
        unwire();
        CredentialStore::install(nullptr);
        ::unsetenv("XDG_CACHE_HOME");
    }
    void settings(const std::string& text) { writeFile(project / ".githubsettings", text); }
    // Only each sheet's informative text; the title is checked separately.
    std::vector<std::string> sheetTexts() const {
        std::vector<std::string> texts;
        for (const auto& s : sheets.all) texts.push_back(s.informativeText);
        return texts;
    }
};

}  // namespace

// Each case breaks one piece of an otherwise complete setup, and each must produce exactly one
// sheet and no status report.
TEST(GithubDeployCheck, EachMissingPieceGivesItsSheetAndNoReport) {
    const std::string setup = github_pages::kSetupMessage;
    const struct {
        const char* name;
        std::function<std::string()> text;
        bool storePassword;
        std::string sheet;
    } cases[] = {
        {"no file", [] { return std::string(); }, true, setup},
        {"not JSON", [] { return std::string("{\"username\": \"u\", \"password\": \"pw"); }, true, setup},
        {"empty object", [] { return std::string("{}"); }, true, setup},
        {"empty username", [] { auto s = complete(); s["Username"] = ""; return s.dump(); }, true, setup},
        {"no password key", [] { auto s = complete(); s.erase("PASSWORD"); return s.dump(); }, true, setup},
        {"a name that is no text", [] { auto s = complete(); s["name"] = 5; return s.dump(); }, true, setup},
        {"no email", [] { auto s = complete(); s.erase("email"); return s.dump(); }, true, setup},
        {"no group", [] { auto s = complete(); s.erase("githubpages"); return s.dump(); }, true, setup},
        {"no repoUrl", [] { auto s = complete(); s["githubpages"].erase("RepoUrl"); return s.dump(); }, true, setup},
        // The push would default it; the check wants it all the same.
        {"no branch", [] { auto s = complete(); s["githubpages"].erase("Branch"); return s.dump(); }, true, setup},
        {"no guid yet", [] { auto s = complete(); s["githubpages"].erase("guid"); return s.dump(); }, true, setup},
        {"a guid that climbs out", [] { auto s = complete(); s["githubpages"]["guid"] = "../x"; return s.dump(); },
         true, setup},
        {"no stored password", [] { return complete().dump(); }, false, github_pages::kCredentialsMessage},
    };
    // Each case gets a fresh rig, so sheets, reports and stored passwords never carry over from
    // one case to the next.
    for (const auto& c : cases) {
        CheckRig rig;
        rig.settings(c.text());
        // The password is stored under the project's credential name in every case except the
        // last, which isolates the missing-password sheet.
        if (c.storePassword) rig.store->store(github_pages::credentialName(rig.project), "pw-4f1d");
        rig.delegate->deployGithubPages();
        // The main queue is drained so that any sheet or report queued by the check has been
        // delivered before the checks below.
        MainQueue::drain();
        EXPECT_EQ(rig.sheetTexts(), std::vector<std::string>{c.sheet}) << c.name;
        EXPECT_TRUE(rig.reports.empty()) << c.name;
        // Every sheet carries "Warning!" as its message text.
        if (!rig.sheets.all.empty()) EXPECT_EQ(rig.sheets.all[0].messageText, "Warning!");
    }
}

TEST(GithubDeployCheck, ACompleteFileReportsWorkingAndQueuesThePush) {
    CheckRig rig;
    rig.settings(complete().dump());
    rig.store->store(github_pages::credentialName(rig.project), "pw-4f1d");
    rig.delegate->deployGithubPages();
    // No drain comes first: the "100" report is emitted during the call itself.
    ASSERT_FALSE(rig.reports.empty());
    EXPECT_EQ(rig.reports[0]["status"], "100");
    EXPECT_TRUE(rig.sheets.all.empty()) << "the check itself shows nothing";
    // The push finds no export.
    ASSERT_TRUE(MainQueue::runUntil([&] { return rig.reports.size() >= 2; }, std::chrono::seconds(30)));
    // "200" together with the conversion sheet shows the queued push stopped because there is no
    // HTML export.
    EXPECT_EQ(rig.reports[1]["status"], "200");
    EXPECT_EQ(rig.sheetTexts(),
              std::vector<std::string>{"Please convert to HTML before you attempt to publish with GitHub pages"});
}
