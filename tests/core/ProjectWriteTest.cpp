// The write rule on a real folder: what a write into a project may touch through links, and
// that a refused write leaves every file as it was while an allowed one goes through a link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace vantrel::test
