/*
 * Tests a JSON-backed defaults store that reads typed values by key, writes every change to disk
 * at once and rereads the file when it changes outside. The fixture points XDG_CONFIG_HOME at a
 * scratch folder for its lifetime, so the standard store and explicitly built Defaults objects use
 * the same file under config/Vantrel. Cases cover typed lookup, key order and file modes after
 * writes, a symlink in the file's place, broken or empty files, outside edits, concurrent writers,
 * and how the standard path follows HOME and XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/Defaults.h"
#include "core/Json.h"
#include "TestEnv.h"

using namespace vantrel;
using vantrel::testing::ScopedEnv;
using vantrel::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates missing folders first and truncates, so each call leaves exactly the given bytes.
void writeAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Keeps the permission bits plus setuid, setgid and sticky, so a mode such as 0600 compares
// without the file-type bits.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class DefaultsTest : public ::testing::Test {
protected:
    // Declared before config, so the folder exists when config's path is built from it; members
    // are destroyed in reverse, restoring the variable before the folder goes.
    ScratchFolder scratch;
    ScopedEnv config{"XDG_CONFIG_HOME", (scratch.path() / "config").string()};
    // The same place Defaults::standardPath gives for this XDG_CONFIG_HOME, which defaults.path()
    // confirms below.
    fs::path file() const { return scratch.path() / "config" / "Vantrel" / "defaults.json"; }
};

TEST_F(DefaultsTest, SeededValuesReadByKind) {
    writeAll(file(), R"({"workingDirectory":"/home/me/site/","serverPort":7774,"analytics":true,
        "recent":["/a","/b"],"userid":null,"flagText":"YES","ratio":0.5})");
    // standard() locates its file from the environment the fixture set, not from a path argument.
    auto& defaults = Defaults::standard();
    EXPECT_EQ(defaults.path(), file());

    struct Case {
        const char* key;
        std::optional<std::string> text;
        std::optional<bool> flag;
        std::optional<double> number;
        bool present;
    };
    // Each row lists what string, boolean and number return and whether value finds the key;
    // "recent" is an array that no typed lookup returns, only value.
    const Case cases[] = {
        {"workingDirectory", "/home/me/site/", {}, {}, true},
        {"serverPort", {}, {}, 7774, true},  // a number asked for as text is absent
        {"analytics", {}, true, {}, true},
        {"flagText", "YES", {}, {}, true},   // text is never a flag
        {"ratio", {}, {}, 0.5, true},
        {"recent", {}, {}, {}, true},
        {"userid", {}, {}, {}, false},       // null counts as absent
        {"missing", {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.string(c.key), c.text);
        EXPECT_EQ(defaults.boolean(c.key), c.flag);
        EXPECT_EQ(defaults.number(c.key), c.number);
        EXPECT_EQ(defaults.value(c.key).has_value(), c.present);
    }
    // Two strings in braces build a JSON array here, matching the stored list.
    EXPECT_EQ(*defaults.value("recent"), (ordered_json{"/a", "/b"}));
}

// Four values of each kind set one after the other.
class DefaultsWritten : public DefaultsTest {
protected:
    // The order of these four calls is the key order expected in the file, since ordered_json
    // keeps insertion order.
    void setFour() {
        ASSERT_TRUE(defaults.setString("versionNumber", "Version 0.1.0"));
        ASSERT_TRUE(defaults.setNumber("serverPort", 7774));
        ASSERT_TRUE(defaults.setBool("agreed", false));
        ASSERT_TRUE(defaults.setValue("recent", ordered_json{"/x"}));
    }
    // Built after the base members, so file() already points into the scratch folder.
    Defaults defaults{file()};
};

TEST_F(DefaultsWritten, ChangesAreWrittenAtOnce) {
    ASSERT_NO_FATAL_FAILURE(setFour());
    auto onDisk = json::parseFile(file());
    ASSERT_TRUE(onDisk);
    // The file after four separate sets, with no save call in between, must hold all four keys in
    // order.
    EXPECT_EQ(json::dump(*onDisk.value),
              R"({"versionNumber":"Version 0.1.0","serverPort":7774,"agreed":false,"recent":["/x"]})");

    ASSERT_TRUE(defaults.remove("serverPort"));
    // Fresh Defaults objects know only the file, so this shows the removal was written and the
    // other keys kept.
    EXPECT_FALSE(Defaults(file()).number("serverPort"));  // a second reader sees the file
    EXPECT_EQ(Defaults(file()).boolean("agreed"), false);
}

TEST_F(DefaultsWritten, TheFileAndItsFolderArePrivate) {
    ASSERT_NO_FATAL_FAILURE(setFour());
    // Owner-only modes: 0600 for the file and 0700 for its Vantrel folder.
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
}

TEST_F(DefaultsWritten, AFileMadeReadableToAllIsPrivateAgainAfterTheNextWrite) {
    ASSERT_NO_FATAL_FAILURE(setFour());
    ::chmod(file().c_str(), 0644);
    ASSERT_TRUE(defaults.setString("token", "t"));
    EXPECT_EQ(modeOf(file()), 0600u);
}

// A link in the file's place (to a JSON file of the user's elsewhere) is replaced on the first
// change: the file it pointed at keeps its bytes and its mode.
TEST_F(DefaultsTest, ALinkInTheFilesPlaceIsReplacedNeverWrittenThrough) {
    const fs::path elsewhere = scratch.path() / "shared.json";
    writeAll(elsewhere, "{\"serverPort\": 7774}\n");
    ::chmod(elsewhere.c_str(), 0644);
    fs::create_directories(file().parent_path());
    // The link stands where the defaults file goes, pointing at a file readable by all.
    fs::create_symlink(elsewhere, file());
    Defaults defaults(file());
    EXPECT_EQ(defaults.number("serverPort"), 7774);  // read as the user arranged it
    ASSERT_TRUE(defaults.setString("token", "secret"));
    // After the first write the place holds a regular file, while the linked file keeps its bytes
    // and its 0644 mode.
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(readAll(elsewhere), "{\"serverPort\": 7774}\n");
    EXPECT_EQ(modeOf(elsewhere), 0644u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(Defaults(file()).string("token"), "secret");
}

TEST_F(DefaultsTest, ABrokenFileIsKeptAsideAndTheDefaultsStartAfresh) {
    const fs::path broken = file().string() + ".broken";
    // Cut-off JSON, an array, a bare string and two raw bytes; none of them is a JSON object.
    for (const std::string bad : {"{\"workingDirectory\": ", "[1, 2]", "\"just text\"", "\xFF\xFE"}) {
        SCOPED_TRACE(bad);
        writeAll(file(), bad);
        Defaults defaults(file());
        EXPECT_FALSE(defaults.string("workingDirectory"));
        // The broken content is moved aside to defaults.json.broken, leaving no file in place and
        // an empty object in memory.
        EXPECT_EQ(defaults.snapshot(), ordered_json::object());
        // From the second round on, .broken already holds the previous round's content and must be
        // overwritten.
        EXPECT_EQ(readAll(broken), bad);  // an earlier broken file is replaced
        EXPECT_FALSE(fs::exists(file()));
        // Writes a fresh file, which the next round overwrites with its own bad content.
        ASSERT_TRUE(defaults.setString("workingDirectory", "/new/"));
        EXPECT_EQ(Defaults(file()).string("workingDirectory"), "/new/");
    }
}

TEST_F(DefaultsTest, AnEmptyFileIsNoFault) {
    const fs::path broken = file().string() + ".broken";
    writeAll(file(), "");
    // An empty file reads as no keys and is not treated as broken.
    EXPECT_EQ(Defaults(file()).snapshot(), ordered_json::object());
    EXPECT_FALSE(fs::exists(broken));
}

TEST_F(DefaultsTest, ChangesOnDiskAreRead) {
    Defaults defaults(file());
    writeAll(file(), R"({"username":"ann"})");
    EXPECT_EQ(defaults.string("username"), "ann");
    // Detecting this change must not depend on size or file time alone.
    writeAll(file(), R"({"username":"bob"})");  // same size, possibly the same file time
    EXPECT_EQ(defaults.string("username"), "bob");
}

TEST_F(DefaultsTest, AWriteKeepsWhatWasChangedOnDisk) {
    Defaults defaults(file());
    writeAll(file(), R"({"username":"ann"})");
    EXPECT_EQ(defaults.string("username"), "ann");
    writeAll(file(), R"({"username":"bob","userid":"42"})");
    // The write starts from the file as it is now, so bob and userid from the outside edit survive
    // and token is appended last.
    ASSERT_TRUE(defaults.setString("token", "abc"));
    // The whole file must equal the json::pretty form, byte for byte.
    EXPECT_EQ(readAll(file()), json::pretty(ordered_json{{"username", "bob"}, {"userid", "42"},
                                                         {"token", "abc"}}));
}

TEST_F(DefaultsTest, ConcurrentWritersLoseNothing) {
    Defaults defaults(file());
    std::vector<std::thread> writers;
    // Four threads each set 25 keys of their own, k0_0 to k3_24, with a read after each set,
    // giving 100 distinct keys.
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                defaults.setNumber("k" + std::to_string(w) + "_" + std::to_string(i), i);
                defaults.string("k0_0");
            }
        });
    }
    for (auto& t : writers) t.join();
    auto onDisk = json::parseFile(file());
    ASSERT_TRUE(onDisk);
    // All 100 keys must reach disk; a write built from stale content would drop keys set by
    // another thread.
    EXPECT_EQ(onDisk.value->size(), 100u);
}

TEST(DefaultsPlace, FollowsXdgConfigHome) {
    ScratchFolder scratch;
    ScopedEnv home("HOME", scratch.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
    // An absolute XDG_CONFIG_HOME is used as given, whatever HOME is.
    EXPECT_EQ(Defaults::standardPath(), fs::path("/elsewhere/config/Vantrel/defaults.json"));
}

TEST(DefaultsPlace, AnUnusableXdgConfigHomeFallsBackToTheHome) {
    ScratchFolder scratch;
    ScopedEnv home("HOME", scratch.path().string());
    // Unset, empty and relative values each fall back to HOME/.config.
    for (std::optional<std::string> unusable : {std::optional<std::string>{}, {""}, {"relative/cfg"}}) {
        ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(Defaults::standardPath(), scratch.path() / ".config/Vantrel/defaults.json");
    }
}

TEST(DefaultsPlace, TheStandardStoreMovesWithTheEnvironment) {
    ScratchFolder scratch;
    ScopedEnv home("HOME", scratch.path().string());
    {
        ScopedEnv config("XDG_CONFIG_HOME", (scratch.path() / "first").string());
        (void)Defaults::standard().string("userid");  // the standard store in use at another place
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    writeAll(scratch.path() / ".config/Vantrel/defaults.json", R"({"userid":"7"})");
    // With XDG_CONFIG_HOME unset, standard() must now read HOME/.config rather than the place it
    // used before.
    EXPECT_EQ(Defaults::standard().string("userid"), "7");
}

}  // namespace
