/*
 * Tests the program's folder look-ups: the run's temporary folder, the support and config folders
 * under the XDG variables or the home, the check of whether a folder or the way to it can be
 * changed by another user, and where resources are found. Environment variables are changed for a
 * test's scope only, through ScopedEnv, and scratch trees come from ScratchFolder. The temporary
 * folder is held for the rest of a process's life, so tests that make it run their body in a
 * "fast" death-test child and look at what is left afterwards. Tests that give folders to uid
 * 65534 are skipped unless run as root.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/AppFolders.h"
#include "TestEnv.h"

using namespace vantrel;
using vantrel::testing::ScopedEnv;
using vantrel::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Runs in a child process (a fresh run of this program): makes the run's temporary folder,
// fills it, checks it, and lets a forked grandchild exit first, which must not remove it.
[[noreturn]] void useTemporaryFolderAndExit(const fs::path& expectedParent) {
    // Writes the reason to stderr and exits 1, so EXPECT_EXIT in the parent sees a code other than
    // 0; its matcher is empty, so the text only helps someone reading the output.
    auto fail = [](const char* why) {
        std::fprintf(stderr, "%s\n", why);
        std::exit(1);
    };
    auto folder = AppFolders::temporary();
    if (!folder) fail("no temporary folder");
    if (folder->parent_path() != expectedParent) fail("not inside $TMPDIR");
    struct stat st {};
    // Masking with 07777 keeps the set-id and sticky bits too, so the mode must be exactly 0700.
    if (::stat(folder->c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) fail("mode is not 0700");
    // A second call must return the same path: the folder is made once per run.
    if (AppFolders::temporary() != folder) fail("made twice");
    fs::create_directories(*folder / "nested" / "deeper");
    std::ofstream(*folder / "nested" / "deeper" / "template.liquid") << "{{ x }}";

    pid_t child = ::fork();
    if (child == 0) std::exit(0);  // runs the exit handlers of a copy of this process
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!fs::exists(*folder / "nested" / "deeper" / "template.liquid")) fail("a fork removed it");
    std::exit(0);
}

// The children fork from this point ("fast" style), so they share the scratch folder made here.
TEST(AppFolders, TemporaryFolderIsPrivateMadeOnceAndRemovedAtExit) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    // After the child exits with 0, its exit handlers should have removed the run's folder, and
    // TMPDIR was the scratch folder, so the scratch folder must be empty.
    EXPECT_EXIT(useTemporaryFolderAndExit(scratch.path()), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "the run's temporary folder was left behind";
}

TEST(AppFolders, TemporaryFolderFallsBackToTmp) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // TMPDIR names a folder that does not exist, so the run's folder is expected directly in /tmp.
    ScopedEnv tmpdir("TMPDIR", "/nonexistent/vantrel-tmp");
    EXPECT_EXIT(
        {
            auto folder = AppFolders::temporary();
            std::exit(folder && folder->parent_path() == "/tmp" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AppFolders, SupportAndConfigFollowXdg) {
    ScratchFolder scratch;
    // HOME points at the scratch folder, so nothing under the real home is involved.
    ScopedEnv home("HOME", scratch.path().string());
    ScopedEnv data("XDG_DATA_HOME", "/data/home");
    ScopedEnv config("XDG_CONFIG_HOME", "/config/home");
    EXPECT_EQ(AppFolders::support(), fs::path("/data/home/Vantrel/Vantrel"));
    EXPECT_EQ(AppFolders::config(), fs::path("/config/home/Vantrel"));
}

TEST(AppFolders, SupportAndConfigFallBackToTheHomeAndAreNotCreated) {
    ScratchFolder scratch;
    ScopedEnv home("HOME", scratch.path().string());
    // A relative XDG_DATA_HOME is treated like an unset one and falls back to ~/.local/share;
    // XDG_CONFIG_HOME is removed to fall back to ~/.config.
    ScopedEnv data("XDG_DATA_HOME", "not/absolute");
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(AppFolders::support(), scratch.path() / ".local/share/Vantrel/Vantrel");
    EXPECT_EQ(AppFolders::config(), scratch.path() / ".config/Vantrel");
    EXPECT_FALSE(fs::exists(AppFolders::support()));  // the getter creates nothing
}

// The folder check on a scratch tree: folders of another user (uid 65534), folders others may
// write with and without the sticky bit, links on the way, and what is missing below them.
TEST(AppFolders, AFolderIsTheUsersOwnOnlyWhenNoOtherUserCanChangeItOrTheWayToIt) {
    // Changing a folder's owner to uid 65534 needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    ScratchFolder scratch;
    // Canonical, so the expected paths built from s compare equal to the paths named in the
    // messages.
    const fs::path s = fs::weakly_canonical(scratch.path());
    // Makes the folder, sets its mode and gives it to uid and gid, which default to root, the user
    // running the test; lchown keeps a link from being followed.
    auto folder = [&](const char* name, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
        const fs::path p = s / name;
        fs::create_directories(p);
        ::chmod(p.c_str(), mode);
        ::lchown(p.c_str(), uid, gid);
    };
    folder("own", 0700);
    folder("theirs", 0755, 65534, 65534);
    folder("open", 0777);
    folder("open/inner", 0700);
    folder("sticky", 01777);
    folder("sticky/mine", 0700);
    folder("sticky/theirs", 0700, 65534, 65534);
    folder("group", 0770, 0, 65534);  // a group that is not the user's own
    // to-theirs is an absolute link to another user's folder, to-own a relative link to the user's
    // own, and their-link a link owned by uid 65534 inside the sticky folder.
    fs::create_directory_symlink(s / "theirs", s / "to-theirs");
    fs::create_directory_symlink("own", s / "to-own");
    fs::create_directory_symlink(s / "own", s / "sticky/their-link");
    ::lchown((s / "sticky/their-link").c_str(), 65534, 65534);
    std::ofstream(s / "file") << "x";

    using End = AppFolders::End;
    struct Case {
        fs::path folder;
        End end;
        std::optional<std::string> why;  // nothing: the user's own
    };
    // The message names the first component on the way that fails, so open/inner is reported as
    // open. Missing components below an own folder are accepted. A sticky folder others may write
    // is accepted only as End::sharedParent, while open, which has no sticky bit, fails either
    // way. A link followed to theirs is reported by its target, but a link owned by another user
    // is reported by its own path.
    const Case cases[] = {
        {s / "own", End::ownFolder, std::nullopt},
        {s / "own/missing/deeper", End::ownFolder, std::nullopt},
        {s / "theirs", End::ownFolder, (s / "theirs").string() + " belongs to another user (uid 65534)"},
        {s / "theirs/Vantrel", End::ownFolder, (s / "theirs").string() + " belongs to another user (uid 65534)"},
        {s / "open/inner", End::ownFolder, (s / "open").string() + " may be written by other users"},
        {s / "open", End::sharedParent, (s / "open").string() + " may be written by other users"},
        {s / "sticky/mine/Vantrel", End::ownFolder, std::nullopt},
        {s / "sticky/theirs/Vantrel", End::ownFolder, (s / "sticky/theirs").string() + " belongs to another user (uid 65534)"},
        {s / "sticky/Vantrel", End::ownFolder, (s / "sticky").string() + " may be written by other users"},
        {s / "sticky", End::ownFolder, (s / "sticky").string() + " may be written by other users"},
        {s / "sticky", End::sharedParent, std::nullopt},
        {s / "group/Vantrel", End::ownFolder, (s / "group").string() + " may be written by other users"},
        {s / "to-theirs/Vantrel", End::ownFolder, (s / "theirs").string() + " belongs to another user (uid 65534)"},
        {s / "to-own/Vantrel", End::ownFolder, std::nullopt},
        {s / "sticky/their-link/Vantrel", End::ownFolder, (s / "sticky/their-link").string() + " belongs to another user (uid 65534)"},
        {s / "file/Vantrel", End::ownFolder, (s / "file").string() + " is not a folder"},
        {"relative/Vantrel", End::ownFolder, "relative/Vantrel is not an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(AppFolders::whyOpenToOthers(c.folder, c.end), c.why);
    }
}

// A home of another user's (as an inherited HOME is) holds no state: every state folder lies in
// the run's private temporary folder, and the log says so once per kind.
TEST(AppFolders, StateInAFolderOfAnotherUserIsKeptForTheRunOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchFolder scratch;
    const fs::path theirs = scratch.path() / "theirs";
    // theirs is given to uid 65534 and used as HOME. XDG data and config are unset, so they would
    // default into it, and the cache is pointed inside it.
    fs::create_directory(theirs);
    ::chown(theirs.c_str(), 65534, 65534);
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    ScopedEnv home("HOME", theirs.string());
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", (theirs / "cache").string());
    // Every state getter must move under the run's temporary folder at state/<kind>, and theirs
    // must stay empty, so nothing was made there. The regex matches the log line for the data
    // kind.
    EXPECT_EXIT(
        {
            const auto temporary = AppFolders::temporary();
            if (!temporary) std::exit(2);
            const fs::path state = *temporary / "state";
            const bool inRun = AppFolders::data() == state / "data/Vantrel" &&
                               AppFolders::support() == state / "data/Vantrel/Vantrel" &&
                               AppFolders::config() == state / "config/Vantrel" &&
                               AppFolders::cache() == state / "cache/Vantrel";
            std::exit(inRun && fs::is_empty(theirs) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "state: not using .*/theirs/.local/share/Vantrel \\(.*/theirs belongs to another user \\(uid 65534\\)\\): the "
        "recent projects and the support files are kept for this run only, in .*/state/data");
}

TEST(AppFolders, ResourcesAreFoundBesideTheProgram) {
    ScratchFolder scratch;
    const auto& root = scratch.path();
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/vantrel/resources");
    fs::create_directories(root / "portable/resources");
    fs::create_directories(root / "bare");

    // VANTREL_SOURCE_DIR is made canonical so the expected paths match the canonical results
    // compared below.
    const fs::path source = fs::weakly_canonical(VANTREL_SOURCE_DIR);
    struct Case {
        fs::path program;
        std::optional<fs::path> expected;
    };
    // A program in usr/bin finds ../share/vantrel/resources, a program with a resources folder
    // beside it finds that folder, and a program with neither finds nothing.
    const Case cases[] = {
        {root / "usr/bin/vantrel", root / "usr/share/vantrel/resources"},
        {root / "portable/vantrel", root / "portable/resources"},
        {root / "bare/vantrel", std::nullopt},
        {source / "out/dev/vantrel", source / "resources"},
        {source / "outside/vantrel", std::nullopt},  // only build folders under out/
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        auto found = AppFolders::resourcesBeside(c.program);
        // ASSERT stops the case before *c.expected is read when only one side has a value.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            // Both sides are made canonical, so a result spelled with ".." or through links still
            // compares equal.
            EXPECT_EQ(fs::weakly_canonical(*found), fs::weakly_canonical(*c.expected));
        }
    }
}

TEST(AppFolders, TheResourcesVariableChoosesTheResources) {
    ScratchFolder scratch;
    ScopedEnv chosen("VANTREL_RESOURCES", scratch.path().string());
    EXPECT_EQ(AppFolders::resources(), scratch.path());
}

TEST(AppFolders, AProgramBuiltUnderOutFindsTheSourceTreesResources) {
    // The variable is removed, so the program's own place decides.
    ScopedEnv chosen("VANTREL_RESOURCES", std::nullopt);
    const fs::path source = fs::weakly_canonical(VANTREL_SOURCE_DIR);
    const fs::path build = fs::weakly_canonical(VANTREL_TEST_BINARY_DIR);
    // The check runs only when the test binary was built below source/out: lexically_relative is
    // empty when the paths share no base and starts with ".." when the build lies outside out;
    // otherwise the test passes without checking.
    if (!build.lexically_relative(source / "out").empty() &&
        *build.lexically_relative(source / "out").begin() != "..") {
        EXPECT_EQ(AppFolders::resources(), source / "resources");
    }
}

}  // namespace
