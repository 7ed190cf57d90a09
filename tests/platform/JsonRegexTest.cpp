/*
 * Checks the JSON helpers and the Regex wrapper through their public calls only. json::parse and
 * json::parseFile return a result that converts to false and carries an error string, and
 * json::dump writes keys in the text's order and replaces bytes that are not UTF-8.
 * writeJsonAtomically is run through a symbolic link, and the tests look at what happened to the
 * link, the target's mode and the folder. The Regex tests cover the flags, byte offsets of groups,
 * replacement with group references, literal escaping and the error returned for a bad pattern.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Json.h"
#include "core/Regex.h"

using namespace vantrel;
namespace fs = std::filesystem;

TEST(Json, ParseNeverThrowsAndKeepsTheReason) {
    auto bad = json::parse("{\"a\":");
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad.error.empty());
}

TEST(Json, ParseKeepsTheKeyOrderOfTheText) {
    auto good = json::parse(R"({"z":1,"a":2})");
    ASSERT_TRUE(good);
    EXPECT_EQ(json::dump(*good.value), R"({"z":1,"a":2})");  // file order kept
}

TEST(Json, AMissingFileDoesNotParse) {
    EXPECT_FALSE(json::parseFile("/nonexistent/vantrel.json"));
}

TEST(Json, DumpReplacesInvalidUtf8) {
    ordered_json v = std::string("caf\xE9");
    EXPECT_EQ(json::dump(v), "\"caf\xEF\xBF\xBD\"");
}

namespace {

// A file of mode 0600 with the old text, written through a link to it.
class AtomicWrite : public ::testing::Test {
protected:
    // The link must point at an existing 0600 file before the write, so each test below sees the
    // effect of one write on the link, the target's mode and the folder.
    void SetUp() override {
        fs::create_directories(dir);
        { std::ofstream(real) << "old"; }
        ::chmod(real.c_str(), 0600);
        fs::create_symlink(real, link);
        ASSERT_TRUE(json::writeJsonAtomically(link, ordered_json{{"a", 1}}));
    }
    void TearDown() override { fs::remove_all(dir); }
    // The process id in the folder name keeps test binaries running at the same time apart, and
    // TearDown removes the folder whole.
    const fs::path dir = fs::temp_directory_path() / ("vantrel-json-" + std::to_string(::getpid()));
    const fs::path real = dir / "real.json";
    const fs::path link = dir / "link.json";
};

}  // namespace

TEST_F(AtomicWrite, WritesThroughTheLinkAndKeepsIt) {
    EXPECT_TRUE(fs::is_symlink(link));
    auto back = json::parseFile(real);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back.value)["a"], 1);
}

TEST_F(AtomicWrite, KeepsTheTargetsMode) {
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicWrite, LeavesNoTemporaryFileBehind) {
    size_t leftovers = 0;
    // A leftover temporary file of the write would show up here as a dot-named entry; real.json
    // and link.json never match.
    for (auto& e : fs::directory_iterator(dir)) leftovers += e.path().filename().string().starts_with(".");
    EXPECT_EQ(leftovers, 0u);
}

TEST(Regex, GroupsAndByteOffsetsOfACaseInsensitiveLookBehind) {
    auto re = Regex::make("(?<=\\{%\\s?)layout\\s+'(.*?)'", Regex::CaseInsensitive);
    ASSERT_TRUE(re);
    auto m = re->firstMatch("é {% LAYOUT 'main' %}");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(1), "main");
    // groups[0] is the whole match, which starts after the look-behind, so "{% " is not part of
    // it.
    EXPECT_EQ(m->groups[0].begin, 6u);  // "é " is three bytes, "{% " three more
}

TEST(Regex, MultilineAnchorsMatchEachLine) {
    auto lines = Regex::make("^a$", Regex::Multiline);
    // Only the first and third lines are exactly "a", so there are two matches.
    EXPECT_EQ(lines->allMatches("a\nb\na").size(), 2u);
}

TEST(Regex, OnlyDotAllLetsTheDotMatchALineFeed) {
    auto dot = Regex::make("a.b", Regex::DotAll);
    EXPECT_TRUE(dot->matches("a\nb"));
    EXPECT_FALSE(Regex::make("a.b")->matches("a\nb"));
}

TEST(Regex, ReplaceAllExpandsGroups) {
    EXPECT_EQ(Regex::make("(\\w+)@")->replaceAll("x@ y@", "<$1>"), "<x> <y>");
}

TEST(Regex, AnEscapedPatternMatchesItsTextLiterally) {
    // The adjacent literals join into "$0!", so the whole match is followed by "!". The escaped
    // pattern takes the dot and "\E" literally, so "axb" stays as it is.
    EXPECT_EQ(Regex::make(Regex::escapedPattern("a.b\\E"))->replaceAll("a.b\\E axb", "$"  "0!"),
              "a.b\\E! axb");
}

TEST(Regex, AnInvalidPatternGivesNothingAndItsError) {
    std::string error;
    EXPECT_FALSE(Regex::make("(", Regex::None, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Json, ParseReplacesInvalidUtf8InsteadOfFailing) {
    auto doc = json::parse("{\"name\":\"caf\xE9\",\"ok\":\"\xC3\xA9\"}");
    ASSERT_TRUE(doc) << doc.error;
    // The lone 0xE9 is not valid UTF-8 and becomes U+FFFD (EF BF BD), while the valid two-byte "é"
    // under "ok" passes through unchanged.
    EXPECT_EQ((*doc.value)["name"], "caf\xEF\xBF\xBD");
    EXPECT_EQ((*doc.value)["ok"], "\xC3\xA9");
}
