// The write rule on a real folder: what a write into a project may touch through links, and
// that a refused write leaves every file as it was while an allowed one goes through a link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "core/Json.h"
#include "core/ProjectWrite.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class ProjectWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-write.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        root = home / "project";
        put(root / "css/b.scss", "source");
        put(root / "css/plain.css", "plain");
        put(root / "css/site.css", "made from");
        put(home / "victim.txt", "victim");
        fs::create_directories(home / "elsewhere");
        fs::create_symlink("b.scss", root / "css/to-source.css");
        fs::create_symlink(home / "victim.txt", root / "css/out.css");
        fs::create_symlink("../../victim.txt", root / "css/up.css");
        fs::create_symlink(home / "nothing-yet.txt", root / "css/dangling-out.css");
        fs::create_symlink("plain.css", root / "css/to-plain.css");
        fs::create_symlink("site.css", root / "css/to-origin.css");
        fs::create_symlink(home / "elsewhere", root / "linked");
        fs::create_symlink("loop-b.css", root / "css/loop-a.css");
        fs::create_symlink("loop-a.css", root / "css/loop-b.css");
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home, root;
};

TEST_F(ProjectWriteTest, WritesOnlyWhereTheRealTargetIsInsideAndNoSource) {
    struct Case {
        const char* path;      // below the project
        const char* refusedAs;  // a part of the refusal's text; null when the write goes through
        const char* leadsTo;   // where the text says it leads (null: not a link)
    } cases[] = {
        {"css/new.css", nullptr, nullptr},
        {"css/plain.css", nullptr, nullptr},
        {"css/to-plain.css", nullptr, nullptr},                           // a link inside, to no source
        {"css/to-source.css", "a file the project compiles from", "b.scss"},
        {"css/out.css", "outside the project", "victim.txt"},
        {"css/up.css", "outside the project", "victim.txt"},                // relative, climbing out
        {"css/dangling-out.css", "outside the project", "nothing-yet.txt"},  // nothing there yet
        {"css/to-origin.css", "the file it is made from", "site.css"},
        {"linked/x.css", "outside the project", "elsewhere"},              // a linked folder
        {"css/loop-a.css", "a loop of links", nullptr},
        {"css/new.scss", "a file the project compiles from", nullptr},     // a source is never an output
        {"css/all.van.css", "a file the project compiles from", nullptr},
    };
    for (const auto& c : cases) {
        const fs::path path = root / c.path;
        std::string error;
        const bool written = projectWrite::write(root, path, "output", root / "css/site.css", &error);
        if (!c.refusedAs) {
            EXPECT_TRUE(written) << c.path << ": " << error;
            EXPECT_EQ(contents(path), "output") << c.path;
            continue;
        }
        EXPECT_FALSE(written) << c.path;
        EXPECT_NE(error.find(c.refusedAs), std::string::npos) << c.path << ": " << error;
        EXPECT_NE(error.find(path.string()), std::string::npos) << c.path << ": " << error;
        if (c.leadsTo) {
            EXPECT_NE(error.find(c.leadsTo), std::string::npos) << c.path << ": " << error;
        }
    }
    // What the refused writes lead to is as it was, and nothing was made where they lead.
    EXPECT_EQ(contents(root / "css/b.scss"), "source");
    EXPECT_EQ(contents(home / "victim.txt"), "victim");
    EXPECT_EQ(contents(root / "css/site.css"), "made from");
    EXPECT_FALSE(fs::exists(home / "nothing-yet.txt"));
    EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(root / "css/to-plain.css")) << "a link written through stays a link";
}

TEST_F(ProjectWriteTest, FoldersAreMadeOnlyInsideTheProject) {
    EXPECT_TRUE(projectWrite::folderInside(root, root / "css/new/deeper"));
    EXPECT_TRUE(projectWrite::folderInside(root, root));
    EXPECT_FALSE(projectWrite::folderInside(root, root / "linked/new"));
    EXPECT_FALSE(projectWrite::folderInside(root, root / "../project-other"));
}

TEST_F(ProjectWriteTest, NamesTooLongForTheUsualTemporaryFileAreWritten) {
    for (size_t length : {247u, 248u, 251u, 255u}) {
        const fs::path path = root / std::string(length, 'n');
        std::string error;
        EXPECT_TRUE(json::writeFileAtomically(path, "whole", &error)) << length << ": " << error;
        EXPECT_EQ(contents(path), "whole") << length;
        EXPECT_LE(json::temporaryName(path.filename().string()).size(), size_t{NAME_MAX}) << length;
    }
    // Nothing but the written files is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++entries;
    EXPECT_EQ(entries, 2u /* css, linked */ + 4u);
}

// What a test does at one moment of a write (projectWrite::setMomentHookForTests).
std::function<void(projectWrite::Moment, const fs::path&)> atMoment;

class HeldWriteTest : public ProjectWriteTest {
protected:
    void SetUp() override {
        ProjectWriteTest::SetUp();
        fs::create_directories(root / "built");
        put(root / "built/x.css", "old output");
        projectWrite::setMomentHookForTests([](projectWrite::Moment m, const fs::path& target) {
            if (atMoment) atMoment(m, target);
        });
    }
    void TearDown() override {
        projectWrite::setMomentHookForTests(nullptr);
        atMoment = nullptr;
        ProjectWriteTest::TearDown();
    }

    // The names in `folder` that look like a temporary file of a write.
    static std::vector<std::string> temporaries(const fs::path& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().starts_with(".")) found.push_back(entry.path().filename().string());
        return found;
    }
};

// A link made where the rule saw none, at each moment of the write that the old write opened a
// name again: the write goes back to the rule, which refuses a link out or to a source with its
// usual text, and follows a link inside to a plain file. Nothing lands outside, no source is
// touched, no temporary is left anywhere.
TEST_F(HeldWriteTest, ALinkMadeWhileTheWriteRunsIsJudgedByTheRule) {
    using projectWrite::Moment;
    struct Case {
        const char* what;
        Moment when;
        std::function<void()> change;
        const char* path;       // written, below the project
        const char* refusedAs;  // null: written, into `landsIn`
        const char* landsIn;    // below the project
    };
    const fs::path built = root / "built";
    const auto linkFinal = [&](const fs::path& to) {
        return [&, to] {
            fs::remove(built / "x.css");
            fs::create_symlink(to, built / "x.css");
        };
    };
    const auto swapFolder = [&] {
        fs::rename(built, root / "built-moved");
        fs::create_symlink(home / "elsewhere", built);
    };
    const Case cases[] = {
        {"final name made a link out, before the folder is opened", Moment::checked, linkFinal(home / "victim.txt"),
         "built/x.css", "outside the project", nullptr},
        {"final name made a link out, folder open", Moment::folderOpened, linkFinal(home / "victim.txt"), "built/x.css",
         "outside the project", nullptr},
        {"final name made a link out, temporary written", Moment::temporaryWritten, linkFinal(home / "victim.txt"),
         "built/x.css", "outside the project", nullptr},
        {"final name made a link to a source, temporary written", Moment::temporaryWritten,
         linkFinal(root / "css/b.scss"), "built/x.css", "a file the project compiles from", nullptr},
        {"final name made a link inside to a plain file", Moment::temporaryWritten, linkFinal(root / "css/plain.css"),
         "built/x.css", nullptr, "css/plain.css"},
        {"folder swapped for a link out before the walk", Moment::checked, swapFolder, "built/x.css",
         "outside the project", nullptr},
        {"folder swapped for a link out, a folder below to be made", Moment::checked, swapFolder, "built/new/x.css",
         "outside the project", nullptr},
        {"folder swapped for a link out once open", Moment::folderOpened, swapFolder, "built/x.css",
         "outside the project", nullptr},
        {"folder swapped for a link out, temporary written", Moment::temporaryWritten, swapFolder, "built/x.css",
         "outside the project", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool done = false;
        atMoment = [&](Moment m, const fs::path&) {
            if (m != c.when || done) return;
            done = true;
            c.change();
        };
        std::string error;
        const bool written = projectWrite::write(root, root / c.path, "new output", {}, &error);
        atMoment = nullptr;
        EXPECT_TRUE(done);
        if (c.refusedAs) {
            EXPECT_FALSE(written);
            EXPECT_NE(error.find(c.refusedAs), std::string::npos) << error;
            EXPECT_NE(error.find((root / c.path).string()), std::string::npos) << error;
        } else {
            EXPECT_TRUE(written) << error;
            EXPECT_EQ(contents(root / c.landsIn), "new output");
        }
        EXPECT_EQ(contents(home / "victim.txt"), "victim");
        EXPECT_EQ(contents(root / "css/b.scss"), "source");
        EXPECT_TRUE(fs::is_empty(home / "elsewhere")) << "nothing made or written outside";
        for (const fs::path& folder : {built, root / "built-moved", root / "css", home / "elsewhere"})
            EXPECT_TRUE(temporaries(folder).empty()) << folder;
        // The next case starts from the same project.
        if (fs::is_symlink(built)) fs::remove(built);
        fs::remove_all(built);
        fs::remove_all(root / "built-moved");
        put(built / "x.css", "old output");
        put(root / "css/plain.css", "plain");
    }
}

// The temporary is made in the folder that was opened and checked, under a name that a link
// placed beforehand cannot take: links at the old fixed and predictable names stay untouched.
TEST_F(HeldWriteTest, TheTemporaryIsExclusiveInTheOpenFolder) {
    for (const char* name : {".x.css.XXXXXX", ".x.css.tmp", ".x.css.000000"})
        fs::create_symlink(home / "victim.txt", root / "built" / name);
    std::vector<std::string> seen;
    atMoment = [&](projectWrite::Moment m, const fs::path&) {
        if (m != projectWrite::Moment::temporaryWritten) return;
        for (const auto& name : temporaries(root / "built"))
            if (!fs::is_symlink(root / "built" / name)) seen.push_back(name);
    };
    std::string error;
    ASSERT_TRUE(projectWrite::write(root, root / "built/x.css", "new output", {}, &error)) << error;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].starts_with(".x.css.") && seen[0].size() == std::string(".x.css.XXXXXX").size()) << seen[0];
    EXPECT_EQ(contents(root / "built/x.css"), "new output");
    EXPECT_EQ(contents(home / "victim.txt"), "victim");
    EXPECT_EQ(temporaries(root / "built").size(), 3u) << "only the three links are left";
}

// A folder for an output is made by the same walk: a link out on the way makes nothing outside.
TEST_F(HeldWriteTest, FoldersAreMadeByTheWalk) {
    std::string error;
    EXPECT_TRUE(projectWrite::makeFolder(root, root / "built/a/b", &error)) << error;
    EXPECT_TRUE(fs::is_directory(root / "built/a/b"));
    EXPECT_FALSE(projectWrite::makeFolder(root, root / "linked/a", &error));
    EXPECT_NE(error.find("outside the project"), std::string::npos) << error;
    // A folder on the way that is now a link out: nothing is made where it leads.
    fs::remove_all(root / "built");
    fs::create_symlink(home / "elsewhere", root / "built");
    EXPECT_FALSE(projectWrite::makeFolder(root, root / "built/c", &error));
    EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
}

}  // namespace
}  // namespace vantrel::test
