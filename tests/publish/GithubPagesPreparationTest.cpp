// The GitHub Pages preparation over real files, a real staging repository and an in-memory
// credential store: the password leaves the file, the guid and the repository come once, and
// files that cannot be prepared say why without losing what they hold.
#include <gtest/gtest.h>

#include <functional>

#include "core/Regex.h"
#include "publish/GithubPagesPreparation.h"
#include "publish/GithubPagesRig.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

// Lowercase key spellings with a "gitHubPages" group. The extra key "extra" checks that keys the
// preparation does not know survive a rewrite.
ordered_json completePagesSettings() {
    return ordered_json::parse(R"({"username": "u", "password": "pw-4f1d", "name": "N",
        "email": "n@example.test", "extra": [1, 2],
        "gitHubPages": {"repoUrl": "https://localhost:1/r.git", "branch": "gh-pages"}})");
}

struct PagesPrepared {
    std::vector<CompileResult> issues;
    std::vector<std::string> processed;
};

// A new preparation object on every call, so a second call sees only what the first one left on
// disk and in the store.
PagesPrepared prepare(GithubPagesRig& rig) {
    StagingGithubPagesPreparation pages(rig.config, rig.defaults, rig.store, "https://vantrel.example");
    PagesPrepared p;
    pages.checkGithubPages(rig.settingsFile.string(), p.issues, p.processed);
    return p;
}

// "type: exception" strings, used in assertion messages and in exact comparisons.
std::vector<std::string> issueTexts(const PagesPrepared& p) {
    std::vector<std::string> texts;
    for (const auto& i : p.issues) texts.push_back(i.type + ": " + i.exception);
    return texts;
}

}  // namespace

TEST(GithubPagesPreparation, MovesThePasswordAndMakesTheStagingRepositoryOnce) {
    GithubPagesRig rig;
    rig.writeSettings(completePagesSettings());
    auto p = prepare(rig);
    EXPECT_TRUE(p.issues.empty()) << ::testing::PrintToString(issueTexts(p));
    EXPECT_EQ(p.processed, std::vector<std::string>{rig.settingsFile.string()});

    const ordered_json after = rig.settings();
    // The password in the file is replaced by an empty string, not removed, so the key keeps its
    // place.
    EXPECT_EQ(after["password"], "");
    const std::string guid = after["gitHubPages"]["guid"];
    // The guid is uppercase hex in 8-4-4-4-12 groups.
    EXPECT_TRUE(Regex::make("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")->matches(guid)) << guid;
    // Every other key as it was, in its order.
    std::vector<std::string> keys;
    // ordered_json keeps insertion order, so this walk gives the keys in file order.
    for (auto it = after.begin(); it != after.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"username", "password", "name", "email", "extra", "gitHubPages"}));
    EXPECT_EQ(after["extra"], ordered_json::parse("[1, 2]"));
    EXPECT_EQ(after["gitHubPages"]["repoUrl"], "https://localhost:1/r.git");

    const std::string entry = github_pages::credentialName(rig.project);
    // The entry name is "github-pages:" followed by the canonical project path and a trailing "/".
    EXPECT_EQ(entry, "github-pages:" + fs::canonical(rig.project).string() + "/");
    EXPECT_EQ(rig.store->read(entry).secret, "pw-4f1d");

    const fs::path staging = rig.staging(guid);
    EXPECT_EQ(readFile(staging / "README.md"), "# Blog\n\nA clean blog\n\nAuto commited via [Vantrel](https://vantrel.example)");
    // The initial commit's author comes from the settings' name and email fields.
    EXPECT_EQ(gitOut(staging, {"log", "--format=%s|%an <%ae>", "gh-pages"}), "initial commit (vantrel)|N <n@example.test>");
    // Both the staging folder and the staging root are open to their owner only.
    EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(github_pages::stagingRoot()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Again: the guid stands, nothing is made or stored anew.
    const auto storesBefore = rig.store->calls().size();
    // The second run finds the guid already written, so it neither stores nor makes anything.
    p = prepare(rig);
    EXPECT_TRUE(p.issues.empty());
    EXPECT_EQ(rig.settings()["gitHubPages"]["guid"], guid);
    // An unchanged call count shows the store was not touched again.
    EXPECT_EQ(rig.store->calls().size(), storesBefore);
    // A single folder under the staging root means no second repository was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(github_pages::stagingRoot()), fs::directory_iterator()), 1);
}

TEST(GithubPagesPreparation, WithoutRepoUrlItAsksForOneAndMakesTheRepositoryOnceGiven) {
    GithubPagesRig rig;
    ordered_json s = completePagesSettings();
    s["gitHubPages"].erase("repoUrl");
    rig.writeSettings(s);
    auto p = prepare(rig);
    // Without repoUrl the preparation stops with this single issue.
    EXPECT_EQ(issueTexts(p), std::vector<std::string>{"GitHub Pages: Please check your GitHub Pages settings (repoUrl is required)"});
    EXPECT_EQ(p.issues[0].filePath, rig.settingsFile.string());
    // No guid is written while repoUrl is missing, so no staging repository can exist yet.
    EXPECT_FALSE(rig.settings()["gitHubPages"].contains("guid"));
    EXPECT_EQ(rig.settings()["password"], "") << "the password moves all the same";

    // Re-read so the emptied password stays empty and only repoUrl is added.
    ordered_json again = rig.settings();
    again["gitHubPages"]["repoUrl"] = "https://localhost:1/r.git";
    rig.writeSettings(again);
    p = prepare(rig);
    EXPECT_TRUE(p.issues.empty());
    EXPECT_EQ(p.processed, std::vector<std::string>{rig.settingsFile.string()}) << "clears the earlier issue";
    // Once repoUrl is given, the guid is written and its staging folder holds a git repository.
    EXPECT_TRUE(fs::is_directory(rig.staging(rig.settings()["gitHubPages"]["guid"]) / ".git"));
}

TEST(GithubPagesPreparation, FilesItLeavesAlone) {
    struct Case {
        const char* name;
        std::function<void(ordered_json&)> change;
        bool processed;
    } cases[] = {
        {"no gitHubPages", [](ordered_json& s) { s.erase("gitHubPages"); }, false},
        {"an empty gitHubPages", [](ordered_json& s) { s["gitHubPages"] = ordered_json::object(); }, false},
        // A guid names a folder under the staging root: one that is not a UUID is never used.
        {"a guid that climbs out", [](ordered_json& s) { s["gitHubPages"]["guid"] = "../x"; }, true},
        {"no username", [](ordered_json& s) { s.erase("username"); }, true},
    };
    // A fresh rig per case, so the staging root and the cache start out empty.
    for (const auto& c : cases) {
        GithubPagesRig rig;
        ordered_json s = completePagesSettings();
        c.change(s);
        rig.writeSettings(s);
        const std::string before = readFile(rig.settingsFile);
        auto p = prepare(rig);
        EXPECT_TRUE(p.issues.empty()) << c.name;
        // processed is non-empty exactly in the cases marked true.
        EXPECT_EQ(!p.processed.empty(), c.processed) << c.name;
        // No case makes a staging root, not even the two that are processed.
        EXPECT_FALSE(fs::exists(github_pages::stagingRoot())) << c.name;
        // The folder a "../x" guid would name stays unmade.
        EXPECT_FALSE(fs::exists(rig.cache / "Vantrel" / "x")) << c.name;
        // Unprocessed files keep every byte; processed ones still have their password moved out.
        if (!c.processed) EXPECT_EQ(readFile(rig.settingsFile), before) << c.name << ": the password stays";
        else EXPECT_EQ(rig.settings()["password"], "") << c.name;
    }
}

TEST(GithubPagesPreparation, APasswordTheStoreRefusesStaysInTheFileAndSaysWhy) {
    GithubPagesRig rig;
    // Every store call fails with this reason, which the issue must quote.
    rig.store->failWith("the secure credential store is not available: no bus");
    rig.writeSettings(completePagesSettings());
    auto p = prepare(rig);
    ASSERT_EQ(p.issues.size(), 1u);
    EXPECT_EQ(p.issues[0].exception, "The GitHub password stays in .githubsettings: the Secret Service could not "
                                     "store it (the secure credential store is not available: no bus)");
    EXPECT_EQ(p.issues[0].filePath, rig.settingsFile.string());
    // With nowhere to keep it, the password stays in the file.
    EXPECT_EQ(rig.settings()["password"], "pw-4f1d");
}

// With the group spelled "githubpages", the guid goes inside that group, and no "gitHubPages"
// group is added beside it.
TEST(GithubPagesPreparation, TheGuidGoesUnderTheGroupsOwnSpelling) {
    GithubPagesRig rig;
    ordered_json s = completePagesSettings();
    const ordered_json group = s["gitHubPages"];
    s["githubpages"] = group;
    s.erase("gitHubPages");
    rig.writeSettings(s);
    prepare(rig);
    const ordered_json after = rig.settings();
    EXPECT_FALSE(after.contains("gitHubPages")) << after.dump();
    ASSERT_TRUE(after.contains("githubpages")) << after.dump();
    EXPECT_TRUE(github_pages::isGuid(after.at("githubpages").value("guid", ""))) << after.dump();
    // A second run finds it and makes no second repository.
    prepare(rig);
    // The second run finds the guid in the lowercase group, so the staging root still holds one
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(github_pages::stagingRoot()), fs::directory_iterator()), 1);
}

// A ".githubsettings" that is a link to a file outside the project (one that several projects
// share) is read, never written through: the file keeps every byte, its password included, and
// one issue names the project's settings file and says what was left undone. Whatever the store
// does, the password stays reachable: in the file, and with a store also stored for this project.
TEST(GithubPagesPreparation, ASettingsFileLeadingOutOfTheProjectIsNeverWrittenThrough) {
    // A file outside the project reached through a link is only read. Each case varies the store,
    // an existing guid and the password.
    struct Case {
        const char* name;
        bool storeWorks;
        bool hasGuid;
        bool hasPassword;
        std::vector<std::string> said;  // parts of the one issue; none for no issue
    } cases[] = {
        {"a store", true, false, true, {"the password stays in it", "no guid is added"}},
        {"no store", false, false, true,
         {"the password stays in it (the Secret Service could not store it: no bus)", "no guid is added"}},
        {"a guid already", true, true, true, {"the password stays in it"}},
        {"nothing to write", true, true, false, {}},
    };
    for (const auto& c : cases) {
        GithubPagesRig rig;
        if (!c.storeWorks) rig.store->failWith("no bus");
        ordered_json s = completePagesSettings();
        // A guid already in the required form, so no guid needs to be added.
        if (c.hasGuid) s["gitHubPages"]["guid"] = "0A1B2C3D-0A1B-0A1B-0A1B-0A1B2C3D4E5F";
        // With an empty password there is nothing to move, and with a guid present nothing at all
        // needs writing.
        if (!c.hasPassword) s["password"] = "";
        // The shared file sits beside the project folder, outside it.
        const fs::path shared = rig.project.parent_path() / "shared.json";
        // Written with an indent of 4 and a final newline, then compared byte for byte after the
        // run.
        const std::string before = json::dump(s, 4) + "\n";
        writeFile(shared, before);
        // A relative link target, resolved from the project folder to the shared file.
        fs::create_symlink("../shared.json", rig.settingsFile);

        auto p = prepare(rig);
        EXPECT_EQ(readFile(shared), before) << c.name;
        EXPECT_TRUE(fs::is_symlink(rig.settingsFile)) << c.name;
        // Because no guid could be written down, no staging repository is made.
        EXPECT_FALSE(fs::exists(github_pages::stagingRoot())) << c.name << ": no repository without a guid written down";
        EXPECT_EQ(p.processed, std::vector<std::string>{rig.settingsFile.string()}) << c.name;
        if (c.said.empty()) {
            EXPECT_TRUE(p.issues.empty()) << c.name << ": " << ::testing::PrintToString(issueTexts(p));
            continue;
        }
        ASSERT_EQ(p.issues.size(), 1u) << c.name << ": " << ::testing::PrintToString(issueTexts(p));
        EXPECT_EQ(p.issues[0].filePath, rig.settingsFile.string()) << c.name;
        const std::string& text = p.issues[0].exception;
        // rfind with a start of 0 equal to 0 means the text begins with this sentence.
        EXPECT_EQ(text.rfind("\"" + rig.settingsFile.string() + "\" is a link to \"" +
                                 fs::canonical(shared).string() + "\", which lies outside the project",
                             0),
                  0u)
            << c.name << ": " << text;
        for (const auto& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
        const auto stored = rig.store->read(github_pages::credentialName(rig.project));
        // With a working store the password is stored for this project as well, even though the
        // file keeps it.
        if (c.storeWorks) EXPECT_EQ(stored.secret, std::optional<std::string>("pw-4f1d")) << c.name;
    }
}

// A link to a file inside the project is followed as before: the file it leads to is prepared and
// the link stays a link.
TEST(GithubPagesPreparation, ALinkInsideTheProjectIsFollowed) {
    GithubPagesRig rig;
    const fs::path kept = rig.project / "deploy" / "github.json";
    fs::create_directories(kept.parent_path());
    // The real settings file lies inside the project, under deploy/.
    writeFile(kept, json::pretty(completePagesSettings()));
    // A relative link that stays inside the project.
    fs::create_symlink("deploy/github.json", rig.settingsFile);
    auto p = prepare(rig);
    EXPECT_TRUE(p.issues.empty()) << ::testing::PrintToString(issueTexts(p));
    EXPECT_TRUE(fs::is_symlink(rig.settingsFile));
    // The file is read at the link's target, where the preparation wrote its changes.
    const ordered_json after = *json::parse(readFile(kept)).value;
    EXPECT_EQ(after["password"], "");
    EXPECT_TRUE(github_pages::isGuid(after["gitHubPages"].value("guid", ""))) << after.dump();
    EXPECT_EQ(rig.store->read(github_pages::credentialName(rig.project)).secret, std::optional<std::string>("pw-4f1d"));
}
