// The GitHub Pages push against the HTTPS gateway over a bare repository: what lands on the
// remote, the counts, the one parent of each push commit, a refused login that commits nothing,
// a remote that moved on or a staging repository rebuilt without anything replaced, another
// branch, and the runs that end before any Git work.
#include <gtest/gtest.h>

#include <thread>

#include "publish/GithubPagesPreparation.h"
#include "publish/GithubPagesPush.h"
#include "publish/GithubPagesRig.h"
#include "publish/ProjectQueue.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

// Keeps every host callback as one string in the order it came, so a test can compare the whole
// sequence at once. Status reports are also kept whole in reports, so their fields can be checked;
// a report without a status is recorded as "status " with nothing after it.
struct RecordingHost final : GithubPagesHost {
    std::vector<std::string> calls;
    std::vector<StatusReport> reports;
    void wakeUpDashboard() override { calls.push_back("wakeUp"); }
    void generalError(const std::string& text) override { calls.push_back("sheet " + text); }
    void updateActivityLog(const std::string& text) override { calls.push_back("activity " + text); }
    void updateStatusBar(StatusReport report) override {
        calls.push_back("status " + report.status.value_or(""));
        reports.push_back(std::move(report));
    }
};

// Builds a bare remote served through the HTTPS gateway, settings that point at it, a prepared
// staging repository and a three-page export. The constructor's order matters: repoUrl needs the
// gateway's port, and the settings must be read again after checkGithubPages so that they carry
// what the preparation wrote.
struct PushRig : GithubPagesRig {
    fs::path repos = scratch.path / "repos";
    fs::path bare = bareRepository(repos / "r.git");
    GitGateway gateway{repos, "u", "pw-4f1d", true, scratch.path};
    fs::path site = project / "converted-html";
    ProjectQueue queue;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    ordered_json settings;

    PushRig() {
        ::setenv("SSL_CERT_FILE", gateway.caFile().c_str(), 1);
        writeSettings(ordered_json::parse(R"({"username": "u", "password": "pw-4f1d", "name": "N",
            "email": "n@example.test", "gitHubPages": {"branch": "gh-pages"}})"));
        ordered_json s = this->GithubPagesRig::settings();
        s["gitHubPages"]["repoUrl"] = "https://localhost:" + std::to_string(gateway.port()) + "/r.git";
        writeSettings(s);
        // The preparation writes the guid into the settings file and sets up the staging
        // repository with a local gh-pages branch. The refused-login test reads that branch's tip
        // before any push.
        StagingGithubPagesPreparation pages(config, defaults, store, "https://vantrel.example");
        std::vector<CompileResult> issues;
        std::vector<std::string> processed;
        pages.checkGithubPages(settingsFile.string(), issues, processed);
        // The push reads the password from the JSON it is given, not from the credential store.
        // That is why the refused-login test can swap decryptedpassword alone.
        settings = this->GithubPagesRig::settings();
        settings["decryptedpassword"] = "pw-4f1d";
        // Three files, so the first push reports Added:3.
        writeFile(site / "index.html", "<h1>home</h1>");
        writeFile(site / "about/index.html", "<h1>about</h1>");
        writeFile(site / "css/site.css", "body{}");
    }
    ~PushRig() {
        // The queue is stopped before the rig's other members are torn down.
        queue.shutdown();
        ::unsetenv("SSL_CERT_FILE");
    }
    std::string guid() const { return settings["gitHubPages"]["guid"]; }
    // The staging repository lives in the cache folder, in a folder named by the guid that the
    // preparation wrote.
    fs::path staging() const { return GithubPagesRig::staging(guid()); }

    // One push on this thread; the result step's status report is handed over by the loop.
    GithubPagesPush::Counts push(const ordered_json& with) {
        // Both lists are cleared so that each expectation sees only this push's callbacks.
        host->calls.clear();
        host->reports.clear();
        auto job = std::make_shared<GithubPagesPush>(host, queue, GithubPagesSite{"github.com", "https://vantrel.example"});
        job->run(project.string() + "/", *config.snapshot(), with);
        // run works on this thread and queues its result step on the main loop. Draining the loop
        // delivers the status report before the counts are read.
        MainQueue::drain();
        return job->counts();
    }
    GithubPagesPush::Counts push() { return push(settings); }
    std::string remote(std::vector<std::string> args) const { return gitOut(bare, std::move(args)); }
};

// Builds the exact activity line. For example, activity(1, 1, 1) ends in "(Added:1, Updated:1,
// Deleted:1)".
std::string activity(int added, int updated, int deleted) {
    return "activity GitHub Pages: Successfully pushed, it can take up to 10 minutes for changes to appear online "
           "(Added:" + std::to_string(added) + ", Updated:" + std::to_string(updated) + ", Deleted:" +
           std::to_string(deleted) + ")";
}

}  // namespace

TEST(GithubPagesPush, FirstAndSecondPushCountWhatChangedAndEachCommitHasOneParent) {
    PushRig rig;
    rig.push();
    // The first push adds all three export files. The log shows two commits because the initial
    // commit with README.md comes from the preparation, and the push's auto commit sits on top of
    // it.
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"wakeUp", activity(3, 0, 0), "status 200"}));
    EXPECT_EQ(rig.remote({"ls-tree", "-r", "--name-only", "gh-pages"}),
              "README.md\nabout/index.html\ncss/site.css\nindex.html");
    EXPECT_EQ(rig.remote({"log", "--format=%s|%an <%ae>", "gh-pages"}),
              "auto commit (vantrel)|N <n@example.test>\ninitial commit (vantrel)|N <n@example.test>");
    EXPECT_EQ(rig.remote({"show", "gh-pages:README.md"}),
              "# Blog\n\nA clean blog\n\nAuto commited via [Vantrel](https://vantrel.example)");
    const std::string first = rig.remote({"rev-parse", "gh-pages"});

    writeFile(rig.site / "index.html", "<h1>home, again</h1>");
    fs::remove_all(rig.site / "about");
    writeFile(rig.site / "contact/index.html", "<h1>contact</h1>");
    // Changed index.html, removed about and new contact give Updated:1, Deleted:1 and Added:1.
    rig.push();
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"wakeUp", activity(1, 1, 1), "status 200"}));
    // rev-list --parents prints the commit and then its parents. Equality with "tip first" proves
    // there is exactly one parent, and that it is the first push.
    EXPECT_EQ(rig.remote({"rev-list", "--parents", "-n1", "gh-pages"}),
              rig.remote({"rev-parse", "gh-pages"}) + " " + first);
    EXPECT_EQ(rig.remote({"ls-tree", "-r", "--name-only", "gh-pages"}),
              "README.md\ncontact/index.html\ncss/site.css\nindex.html");
    // The staging repository's configuration names no remote and no password.
    EXPECT_EQ(readFile(rig.staging() / ".git/config").find("pw-4f1d"), std::string::npos);
    EXPECT_EQ(readFile(rig.staging() / ".git/config").find("remote"), std::string::npos);
}

TEST(GithubPagesPush, ARefusedLoginCommitsNothingAndTheRightOnePushes) {
    PushRig rig;
    ordered_json wrong = rig.settings;
    wrong["decryptedpassword"] = "not-it";
    const std::string localTip = gitOut(rig.staging(), {"rev-parse", "gh-pages"});
    // Wrong password: one 500 report with a single warning filed under "Github Pages". The warning
    // text must not echo the password that was tried.
    rig.push(wrong);
    ASSERT_EQ(rig.host->reports.size(), 1u);
    const StatusReport& report = rig.host->reports[0];
    EXPECT_EQ(report.status, "500");
    ASSERT_EQ(report.compileErrors.size(), 1u);
    const CompileResult& issue = report.compileErrors[0];
    EXPECT_EQ(issue.filePath, "Github Pages");
    EXPECT_EQ(issue.type, "warning");
    EXPECT_TRUE(issue.created.has_value());
    EXPECT_FALSE(issue.exception.empty());
    EXPECT_EQ(issue.exception.find("not-it"), std::string::npos) << issue.exception;
    EXPECT_EQ(report.processedPaths, std::vector<std::string>{"Github Pages"});
    EXPECT_EQ(rig.host->calls.front(), "wakeUp");
    // A failed login leaves the local branch where it was and creates nothing on the remote
    // (rev-parse --verify -q prints nothing).
    EXPECT_EQ(gitOut(rig.staging(), {"rev-parse", "gh-pages"}), localTip) << "no commit made";
    EXPECT_EQ(rig.remote({"rev-parse", "--verify", "-q", "gh-pages"}), "");

    rig.push();
    EXPECT_EQ(rig.host->calls.back(), "status 200");
    // Two commits are on the remote: the preparation's initial commit and the one push commit. The
    // earlier failure left no extra commit behind.
    EXPECT_EQ(rig.remote({"rev-list", "--count", "gh-pages"}), "2");
}

TEST(GithubPagesPush, NothingOnTheRemoteIsReplaced) {
    PushRig rig;
    // The remote's gh-pages already holds a commit made with git.
    const fs::path other = rig.scratch.path / "other";
    run({"git", "init", "-q", other.string()});
    writeFile(other / "CNAME", "example.test");
    gitOut(other, {"checkout", "-q", "-b", "gh-pages"});
    gitOut(other, {"add", "CNAME"});
    gitOut(other, {"-c", "user.name=G", "-c", "user.email=g@example.test", "commit", "-qm", "by git"});
    gitOut(other, {"push", "-q", rig.bare.string(), "gh-pages"});
    const std::string earlier = rig.remote({"rev-parse", "gh-pages"});

    rig.push();
    EXPECT_EQ(rig.host->calls.back(), "status 200") << ::testing::PrintToString(rig.host->calls);
    // The remote's earlier commit stays an ancestor, so the push builds on it instead of
    // overwriting it.
    EXPECT_EQ(run({"git", "-C", rig.bare.string(), "merge-base", "--is-ancestor", earlier, "gh-pages"}).status, 0);
    // The export replaces the content: the file only the remote had is deleted.
    EXPECT_EQ(rig.remote({"ls-tree", "-r", "--name-only", "gh-pages"}).find("CNAME"), std::string::npos);
    const std::string second = rig.remote({"rev-parse", "gh-pages"});

    // The staging repository goes; the rebuilt one starts from the remote's tip.
    fs::remove_all(rig.staging());
    writeFile(rig.site / "index.html", "<h1>rebuilt</h1>");
    // After the staging repository is deleted, the next push rebuilds it from the remote. Both
    // earlier tips must still be ancestors of the new tip.
    rig.push();
    EXPECT_EQ(rig.host->calls.back(), "status 200") << ::testing::PrintToString(rig.host->calls);
    EXPECT_EQ(run({"git", "-C", rig.bare.string(), "merge-base", "--is-ancestor", second, "gh-pages"}).status, 0);
    EXPECT_EQ(run({"git", "-C", rig.bare.string(), "merge-base", "--is-ancestor", earlier, "gh-pages"}).status, 0);
    EXPECT_EQ(rig.remote({"show", "gh-pages:index.html"}), "<h1>rebuilt</h1>");
}

TEST(GithubPagesPush, AnotherBranchStartsWithoutParentsAndLeavesGhPagesAlone) {
    PushRig rig;
    rig.push();
    const std::string pages = rig.remote({"rev-parse", "gh-pages"});
    ordered_json gh = rig.settings;
    gh["gitHubPages"]["branch"] = "gh";
    // A branch that does not exist on the remote yet gets a root commit: rev-list --parents prints
    // the hash alone. gh-pages keeps its tip.
    rig.push(gh);
    EXPECT_EQ(rig.host->calls.back(), "status 200") << ::testing::PrintToString(rig.host->calls);
    EXPECT_EQ(rig.remote({"rev-parse", "gh-pages"}), pages);
    EXPECT_EQ(rig.remote({"rev-list", "--parents", "-n1", "gh"}), rig.remote({"rev-parse", "gh"}));
    EXPECT_EQ(rig.remote({"ls-tree", "-r", "--name-only", "gh"}),
              "README.md\nabout/index.html\ncss/site.css\nindex.html");
}

TEST(GithubPagesPush, ASiteReadmeInAnyCaseIsKept) {
    PushRig rig;
    writeFile(rig.site / "readme.MD", "mine");
    rig.push();
    // Without -r only the top level is listed. The site's readme.MD matches README.md whatever its
    // case, so the generated README.md is removed and the site's file is kept.
    EXPECT_EQ(rig.remote({"ls-tree", "--name-only", "gh-pages"}), "about\ncss\nindex.html\nreadme.MD")
        << "README.md of the first commit is deleted";
}

TEST(GithubPagesPush, RunsThatEndBeforeAnyPush) {
    {
        PushRig rig;
        fs::remove_all(rig.site);
        rig.push();
        // With no export folder, the push shows a sheet and reports status 200 without waking the
        // dashboard, and nothing reaches the remote.
        EXPECT_EQ(rig.host->calls, (std::vector<std::string>{
                                       "sheet Please convert to HTML before you attempt to publish with GitHub pages",
                                       "status 200"}));
        EXPECT_EQ(rig.remote({"rev-parse", "--verify", "-q", "gh-pages"}), "");
    }
    {
        PushRig rig;
        fs::remove_all(rig.staging());
        // A plain file where the staging folder should be ends the run with a 500 report that
        // names the path.
        writeFile(rig.staging(), "a file where the folder was");
        rig.push();
        ASSERT_EQ(rig.host->reports.size(), 1u);
        EXPECT_EQ(rig.host->reports[0].status, "500");
        EXPECT_EQ(rig.host->reports[0].compileErrors.at(0).exception,
                  "Cannot proceed! " + rig.staging().string() + " is not a folder");
        EXPECT_EQ(rig.remote({"rev-parse", "--verify", "-q", "gh-pages"}), "");
    }
}

// The push reads the export only where the export's own rule allows: an export folder that is a
// link out of the project, or a folder outside the project and the home folder, ends the push
// with the reason as its warning before anything is fetched, copied or pushed.
TEST(GithubPagesPush, AFolderLinkToTheProjectBringsWhatItServesButNeverTheSettingsFile) {
    PushRig rig;
    writeFile(rig.project / "docs/real.txt", "inside");
    // The link points from the export up to the project folder. Only docs/real.txt comes through
    // it. Neither the export again nor .githubsettings appears under up/.
    fs::create_directory_symlink("..", rig.site / "up");
    rig.push();
    ASSERT_FALSE(rig.host->calls.empty());
    EXPECT_EQ(rig.host->calls.back(), "status 200");
    // The export itself is on the walk's way: the link's copy of it is not walked again.
    EXPECT_EQ(rig.remote({"ls-tree", "-r", "--name-only", "gh-pages"}),
              "README.md\nabout/index.html\ncss/site.css\nindex.html\nup/docs/real.txt");
}

TEST(GithubPagesPush, AnExportFolderOutOfTheProjectIsRefused) {
    PushRig rig;
    const fs::path keys = rig.scratch.path / "keys";
    writeFile(keys / "id_ed25519", "PRIVATE KEY");
    const fs::path elsewhere = rig.scratch.path / "elsewhere";
    writeFile(elsewhere / "converted-html" / "private.html", "private");
    // Sets HOME to a scratch folder so that the "inside the project or the home folder" rule is
    // judged against a known home. The old value is restored when the test ends.
    struct HomeFolder {  // the home folder of this test, the old one back at its end
        std::optional<std::string> saved;
        explicit HomeFolder(const fs::path& home) {
            if (const char* value = std::getenv("HOME")) saved = value;
            fs::create_directories(home);
            ::setenv("HOME", home.c_str(), 1);
        }
        ~HomeFolder() {
            if (saved) ::setenv("HOME", saved->c_str(), 1);
            else ::unsetenv("HOME");
        }
    } homeFolder(rig.scratch.path / "home");
    // Only the parent is made canonical, so a link keeps its own name in the expected message
    // instead of being resolved to its target.
    const auto place = [](const fs::path& p) { return (fs::canonical(p.parent_path()) / p.filename()).string(); };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string refused;
    };
    const Case cases[] = {
        {"converted-html a link out of the project",
         [&] {
             fs::remove_all(rig.site);
             fs::create_directory_symlink(keys, rig.site);
         },
         place(rig.site) + " is a link that leads out of the project"},
        {"a folder elsewhere",
         [&] { rig.config.update([&](ConfigValues& v) { v.convertHtml.path = elsewhere.string(); }); },
         place(elsewhere / "converted-html") +
             " lies outside the project and the home folder: choose a folder inside the project"},
    };
    // Both cases run in turn on the same rig. The second one changes the configured export path,
    // so the link left by the first case no longer decides the outcome. Neither the key nor the
    // private page may reach staging.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        rig.push();
        ASSERT_EQ(rig.host->reports.size(), 1u);
        EXPECT_EQ(rig.host->reports[0].status, "500");
        EXPECT_EQ(rig.host->reports[0].compileErrors.at(0).exception, c.refused);
        EXPECT_EQ(rig.remote({"rev-parse", "--verify", "-q", "gh-pages"}), "");
        EXPECT_FALSE(fs::exists(rig.staging() / "id_ed25519"));
        EXPECT_FALSE(fs::exists(rig.staging() / "private.html"));
    }
}

TEST(GithubPagesPush, TheJobRunsOnTheProjectQueueAndReportsOnTheMainThread) {
    PushRig rig;
    auto job = std::make_shared<GithubPagesPush>(rig.host, rig.queue, GithubPagesSite{"github.com", "https://x"});
    // deploy hands the job to the project queue. runUntil spins the main loop until a report
    // arrives, giving up after 60 seconds.
    job->deploy(rig.project.string() + "/", rig.config.snapshot(), rig.settings);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !rig.host->reports.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(rig.host->calls.back(), "status 200");
}

TEST(GithubPagesRemote, AddressesArePushedOverHttps) {
    const struct {
        const char* given;
        const char* pushed;
    } cases[] = {
        {"git@github.com:o/r.git", "https://github.com/o/r.git"},
        {"http://github.com/o/r.git", "https://github.com/o/r.git"},
        {"https://github.com/o/r.git", "https://github.com/o/r.git"},
        {"https://localhost:8443/r.git", "https://localhost:8443/r.git"},
        {"git@example.test:o/r.git", "https://git@example.test:o/r.git"},  // only the GitHub host's form
    };
    for (const auto& c : cases) EXPECT_EQ(github_pages::remoteUrl(c.given, "github.com"), c.pushed) << c.given;
    EXPECT_EQ(github_pages::hostOf("https://github.com"), "github.com");
    // hostOf keeps the port and drops the path.
    EXPECT_EQ(github_pages::hostOf("https://ghe.example.test:8443/path"), "ghe.example.test:8443");
}
