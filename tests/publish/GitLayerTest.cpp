// The Git layer against real repositories: the status walk's changes, the history order,
// pushes and fetches to a file:// bare repository and through the HTTP(S) gateway with its
// Basic login, and certificates that are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "publish/GithubPages.h"
#include "publish/git/Git.h"
#include "publish/git/Remote.h"
#include "publish/GitServers.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

// A working repository with one commit of `files` on "main".
git::Repository committed(const fs::path& work, const std::map<std::string, std::string>& files,
                          const std::string& message = "first") {
    // The files go onto disk before the repository exists, so the index below can stage each one
    // by its path in the working tree.
    for (const auto& [name, text] : files) writeFile(work / name, text);
    auto repo = git::Repository::init(work);
    EXPECT_TRUE(repo);
    // HEAD is pointed at "main" before any commit exists, so the commit on "HEAD" below creates
    // refs/heads/main, the branch every push in these tests names.
    repo->pointHeadAt("main");
    auto index = repo->index();
    for (const auto& [name, text] : files) index->addByPath(name);
    index->write();
    auto tree = index->writeTree();
    auto sig = git::Signature::now("N", "n@example.test");
    std::vector<git::Oid> parents;
    // In a freshly made repository head() gives nothing and `parents` stays empty, which makes
    // this a root commit; only when HEAD already resolves does its target become the parent.
    if (auto head = repo->head()) parents.push_back(*head->target());
    EXPECT_TRUE(repo->commit("HEAD", *sig, message, *tree, parents));
    return std::move(*repo);
}

// Stages every change the status walk reports and commits it on top of the current tip. HEAD must
// already resolve to a commit, because its target is dereferenced below.
git::Oid commitAll(git::Repository& repo, const std::string& message) {
    auto index = repo.index();
    // Untracked files are included, and new folders are walked into so each file in them is staged
    // by its own path. Ignored files are not requested, so they never reach the index.
    repo.walkStatus(GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS,
                    [&](const git::StatusEntry& e) {
                        // A file gone from disk is taken out of the index rather than added, so
                        // the new tree drops it.
                        if (e.indexToWorkdir == GIT_DELTA_DELETED) index->removeByPath(e.path);
                        else if (e.indexToWorkdir != GIT_DELTA_UNMODIFIED) index->addByPath(e.path);
                    });
    // The index is written back before the tree is built, so the repository's index matches the
    // new commit and the next status walk compares against it.
    index->write();
    auto tree = index->writeTree();
    auto sig = git::Signature::now("N", "n@example.test");
    // The only parent is the current tip, so the history stays a straight line: committed()
    // followed by two commitAll calls gives a chain of three commits.
    return *repo.commit("HEAD", *sig, message, *tree, {*repo.head()->target()});
}

}  // namespace

TEST(GitLayer, TheStatusWalkSeesEachKindOfChangeOnce) {
    GitScratchFolder scratch;
    const fs::path work = scratch.path / "w";
    // same.txt and .gitignore are committed and then left alone, and neither appears in `want`, so
    // the walk must not deliver unmodified entries. The ".gitignore" pattern "*.log" is what makes
    // debug.log ignored.
    auto repo = committed(work, {{"same.txt", "1"}, {"changed.txt", "1"}, {"gone.txt", "1"}, {".gitignore", "*.log\n"}});
    writeFile(work / "changed.txt", "2");
    fs::remove(work / "gone.txt");
    // The untracked file sits two folders deep, and with RECURSE_UNTRACKED_DIRS it must be
    // reported as "new/deep/file.txt" rather than as the folder "new/".
    writeFile(work / "new/deep/file.txt", "3");
    writeFile(work / "debug.log", "ignored");

    std::map<std::string, git_delta_t> seen;
    // Ignored entries are requested here, unlike in commitAll, so debug.log shows up as
    // GIT_DELTA_IGNORED.
    ASSERT_TRUE(repo.walkStatus(GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_INCLUDE_IGNORED |
                                    GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS,
                                [&](const git::StatusEntry& e) {
                                    // A path reported twice fails here, before the map entry is
                                    // overwritten.
                                    EXPECT_FALSE(seen.count(e.path)) << e.path;
                                    seen[e.path] = e.indexToWorkdir;
                                }));
    // Only the working-tree side of each entry is compared: one modified, one deleted, one
    // untracked and one ignored file, and nothing for the two unchanged files.
    const std::map<std::string, git_delta_t> want{{"changed.txt", GIT_DELTA_MODIFIED},
                                                  {"gone.txt", GIT_DELTA_DELETED},
                                                  {"new/deep/file.txt", GIT_DELTA_UNTRACKED},
                                                  {"debug.log", GIT_DELTA_IGNORED}};
    EXPECT_EQ(seen, want);
}

TEST(GitLayer, TheHistoryWalkGivesTheTipFirstAndReachesTheRoot) {
    GitScratchFolder scratch;
    auto repo = committed(scratch.path / "w", {{"a", "1"}});
    writeFile(scratch.path / "w/a", "2");
    const auto second = commitAll(repo, "second");
    writeFile(scratch.path / "w/a", "3");
    const auto third = commitAll(repo, "third");

    // The walk starts from the tip pushed below and goes through parents until it reaches the root
    // commit.
    auto walk = git::HistoryWalk::of(repo);
    ASSERT_TRUE(walk);
    ASSERT_TRUE(walk->push(third));
    std::vector<std::string> order;
    while (auto id = walk->next()) order.push_back(id->hex());
    // Three ids mean the walk reached "first", the root, after "third" and "second".
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], third.hex());
    EXPECT_EQ(order[1], second.hex());
    // contains(a, b) holds when b lies in a's history: "third" descends from "second", and the
    // reverse is false.
    EXPECT_TRUE(repo.contains(third, second));
    EXPECT_FALSE(repo.contains(second, third));
}

TEST(GitLayer, PushesAndFetchesWithoutEverReplacingARemoteBranch) {
    GitScratchFolder scratch;
    // bareRepository turns on http.receivepack, without which the gateway's http-backend would
    // refuse pushes.
    const fs::path bare = bareRepository(scratch.path / "repos/r.git");
    // The gateway serves every bare repository under "repos" to user "u" with password "pw", over
    // plain HTTP, and writes its log under the scratch folder.
    GitGateway gateway(scratch.path / "repos", "u", "pw", false, scratch.path);
    auto repo = committed(scratch.path / "w", {{"index.html", "<p>1</p>"}});

    // A file:// remote takes the first push too.
    const fs::path fileBare = bareRepository(scratch.path / "f.git");
    // An anonymous remote exists only in this object; no remote is written into the repository's
    // configuration.
    auto local = git::Remote::anonymous(repo, "file://" + fileBare.string());
    // A refspec without "+" asks for a fast-forward-only update. The empty bare repository has no
    // main yet, so the first push creates it.
    ASSERT_TRUE(local->push({"refs/heads/main:refs/heads/main"}));
    EXPECT_EQ(gitOut(fileBare, {"rev-parse", "main"}), repo.head()->target()->hex());

    // The URL path "/r.git" is resolved against the gateway root, which reaches repos/r.git.
    auto remote = git::Remote::anonymous(repo, "http://127.0.0.1:" + std::to_string(gateway.port()) + "/r.git");
    ASSERT_TRUE(remote);
    // Without credentials the gateway's Basic challenge could not be answered.
    remote->setCredentials("u", "pw");
    ASSERT_TRUE(remote->push({"refs/heads/main:refs/heads/main"}));
    EXPECT_EQ(gitOut(bare, {"rev-parse", "main"}), repo.head()->target()->hex());

    // Another clone moves the remote on; the local branch diverges from it.
    const fs::path other = scratch.path / "other";
    // The second clone reads the bare repository straight from its path, with no gateway and no
    // login involved.
    run({"git", "clone", "-q", "-b", "main", bare.string(), other.string()});
    writeFile(other / "b.html", "b");
    gitOut(other, {"add", "b.html"});
    // The -c options give this one commit an author, so the test does not depend on any global git
    // identity.
    gitOut(other, {"-c", "user.name=G", "-c", "user.email=g@example.test", "commit", "-qm", "by git"});
    gitOut(other, {"push", "-q", "origin", "main"});
    // Recorded so the test can show that the refused push below left the remote branch exactly
    // here.
    const std::string remoteTip = gitOut(bare, {"rev-parse", "main"});
    writeFile(scratch.path / "w/index.html", "<p>2</p>");
    // The local commit and the one made in the other clone share only the first commit as parent,
    // so neither contains the other.
    const auto diverged = commitAll(repo, "local");

    // The server would take it (nothing denies non-fast-forwards there): the push itself refuses.
    auto refused = remote->push({"refs/heads/main:refs/heads/main"});
    // The push returns a result that is false when it fails, and whose `error` text names the ref
    // that could not be updated.
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("cannot push refs/heads/main"), std::string::npos) << refused.error;
    // The remote branch is untouched, so the refusal happened before any ref update was sent.
    EXPECT_EQ(gitOut(bare, {"rev-parse", "main"}), remoteTip);

    ASSERT_TRUE(remote->fetch({"refs/heads/main"}));
    // advertised() gives the id the remote announced for a ref on the last connection, here the
    // fetch just made.
    auto advertised = remote->advertised("refs/heads/main");
    ASSERT_TRUE(advertised);
    EXPECT_EQ(advertised->hex(), remoteTip);
    EXPECT_TRUE(repo.has(*advertised));
    // The fetched tip is not in the local commit's history; this is why the plain push was not a
    // fast-forward.
    EXPECT_FALSE(repo.contains(diverged, *advertised));
    // A ref the remote did not announce gives an empty result.
    EXPECT_FALSE(remote->advertised("refs/heads/none"));

    // Asked for with "+", it is replaced.
    ASSERT_TRUE(remote->push({"+refs/heads/main:refs/heads/main"}));
    // The forced push has replaced the other clone's commit on the remote with the local one.
    EXPECT_EQ(gitOut(bare, {"rev-parse", "main"}), diverged.hex());
}

TEST(GitLayer, TheGatewayLoginIsAnsweredOnceAndNeverLogged) {
    GitScratchFolder scratch;
    bareRepository(scratch.path / "repos/r.git");
    // The "@", ":" and "/" in the user name and password check that the credential reaches the
    // server unchanged, not split or encoded the way a URL would be.
    GitGateway gateway(scratch.path / "repos", "u@x", "p:w/1", false, scratch.path);
    auto repo = committed(scratch.path / "w", {{"index.html", "hi"}});
    const std::string url = "http://127.0.0.1:" + std::to_string(gateway.port()) + "/r.git";

    auto remote = git::Remote::anonymous(repo, url);
    remote->setCredentials("u@x", "wrong");
    auto refused = remote->push({"refs/heads/main:refs/heads/main"});
    EXPECT_FALSE(refused);
    // The count stays at two after a refused password, so the remote does not keep answering the
    // challenge with the same wrong credential.
    EXPECT_EQ(remote->credentialRequests(), 2) << "asked once, refused at the second request";
    // The rejected password must not show up in the error text a user would see.
    EXPECT_EQ(refused.error.find("wrong"), std::string::npos) << refused.error;

    // User names and passwords with "@", ":" and "/" go in the credential as they are.
    remote->setCredentials("u@x", "p:w/1");
    ASSERT_TRUE(remote->push({"refs/heads/main:refs/heads/main"}));
    // The correct credential, special characters included, lets the push land on the bare
    // repository.
    EXPECT_EQ(gitOut(scratch.path / "repos/r.git", {"rev-parse", "main"}), repo.head()->target()->hex());
    ASSERT_TRUE(remote->fetch({"refs/heads/main"}));

    const std::string log = gateway.log();
    // This line shows the log does record requests, which gives weight to the checks below that no
    // password or Authorization header appears in it.
    EXPECT_NE(log.find("POST /r.git/git-receive-pack 200"), std::string::npos) << log;
    for (const char* secret : {"p:w/1", "wrong", "Authorization", "Basic"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(GitLayer, HttpsIsCheckedAgainstTheTrustedCertificates) {
    GitScratchFolder scratch;
    bareRepository(scratch.path / "repos/r.git");
    // The gateway speaks HTTPS. Its test CA is put in SSL_CERT_FILE next, so certificate checks in
    // this process trust it.
    GitGateway gateway(scratch.path / "repos", "u", "pw", true, scratch.path);
    ::setenv("SSL_CERT_FILE", gateway.caFile().c_str(), 1);
    auto repo = committed(scratch.path / "w", {{"index.html", "hi"}});
    const std::string port = std::to_string(gateway.port());

    // The certificate names "localhost" only: the address by number is refused.
    auto byNumber = git::Remote::anonymous(repo, "https://127.0.0.1:" + port + "/r.git");
    byNumber->setCredentials("u", "pw");
    auto refused = byNumber->push({"refs/heads/main:refs/heads/main"});
    EXPECT_FALSE(refused);
    // `rev-parse --verify -q` prints nothing for a missing ref, so an empty string shows nothing
    // reached the repository.
    EXPECT_EQ(gitOut(scratch.path / "repos/r.git", {"rev-parse", "--verify", "-q", "main"}), "");

    // "localhost" matches the certificate's name, so the same push is accepted.
    auto byName = git::Remote::anonymous(repo, "https://localhost:" + port + "/r.git");
    byName->setCredentials("u", "pw");
    const auto pushed = byName->push({"refs/heads/main:refs/heads/main"});
    EXPECT_TRUE(pushed) << pushed.error;
    ::unsetenv("SSL_CERT_FILE");
}

TEST(GitLayer, StagingRepositoryHasItsFirstCommitOnTheFirstBranch) {
    GitScratchFolder scratch;
    const fs::path staging = scratch.path / "s";
    writeFile(staging / "README.md", "# P");
    // The arguments are the folder, the branch, the author name and email, and the commit message.
    ASSERT_TRUE(github_pages::createStagingRepository(staging, "gh-pages", "N", "n@example.test", "vantrel"));
    // The format prints subject|author|email|parents. The empty parent field after the last "|"
    // shows a root commit.
    EXPECT_EQ(gitOut(staging, {"log", "--format=%s|%an|%ae|%P", "gh-pages"}), "vantrel|N|n@example.test|");
    // The tree holds only README.md, the file already in the folder before the call.
    EXPECT_EQ(gitOut(staging, {"ls-tree", "--name-only", "gh-pages"}), "README.md");
    // HEAD is a symbolic ref to the new branch, so the branch is checked out and not merely
    // created.
    EXPECT_EQ(gitOut(staging, {"symbolic-ref", "HEAD"}), "refs/heads/gh-pages");
    // Again: the branch exists, nothing more is committed.
    ASSERT_TRUE(github_pages::createStagingRepository(staging, "gh-pages", "N", "n@example.test", "vantrel"));
    // A count of 1 shows the second call found the branch and added no commit.
    EXPECT_EQ(gitOut(staging, {"rev-list", "--count", "gh-pages"}), "1");
}
