/*
 * Checks the core text helpers against tables of inputs and expected results, each case traced or
 * labelled on failure. UTF-8 repair is also checked to always produce valid text. The body-tag
 * insertion is run once more on a very long page of near misses.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Text.h"

using namespace vantrel;

TEST(Text, Utf8ValidityAndRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    // Repair replaces each maximal ill-formed part. "\xC0" can never start a sequence, so
    // "\xC0\xAF" gives two replacements. After "\xED" the second byte must lie in 80 to 9F, so
    // each surrogate byte stands alone. After "\xF4" it must lie in 80 to 8F. A NUL byte is valid.
    const Case cases[] = {
        {"", true, ""},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"caf\xE9", false, "caf\xEF\xBF\xBD"},
        // A truncated sequence is one maximal ill-formed part: one replacement, the next byte kept.
        {"a\xE2\x82" "b", false, "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong "/"
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(text::isValidUtf8(c.bytes), c.valid);
        EXPECT_EQ(text::replacingInvalidUtf8(c.bytes), c.repaired);
        EXPECT_TRUE(text::isValidUtf8(text::replacingInvalidUtf8(c.bytes)));
    }
}

TEST(Text, TrimHexAndExtension) {
    EXPECT_EQ(text::trim("  \t a b \r\n"), "a b");
    EXPECT_EQ(text::trim(" \t "), "");
    // The second argument is the set of characters to trim. "\n" is not in it, so it stays.
    EXPECT_EQ(text::trim("\ta b\n", " \t"), "a b\n");
    EXPECT_EQ(text::hexDigitValue('0'), 0);
    EXPECT_EQ(text::hexDigitValue('f'), 15);
    EXPECT_EQ(text::hexDigitValue('F'), 15);
    EXPECT_EQ(text::hexDigitValue('g'), -1);
    // The extension is the text after the last dot of the final name, with its case kept. A name
    // whose only dot leads it, or that ends in a dot, has none.
    const std::pair<const char*, const char*> extensions[] = {
        {"a/b/page.HTML", "HTML"}, {"archive.tar.gz", "gz"}, {"a.b/readme", ""},
        {".htaccess", ""}, {"dir/.hidden", ""}, {"dir/.hidden.css", "css"}, {"name.", ""}, {"", ""},
    };
    for (const auto& [path, ext] : extensions) EXPECT_EQ(text::extensionOf(path), ext) << path;
}

TEST(Text, TagsGoBeforeTheLastBody) {
    const std::pair<std::string, std::string> cases[] = {
        {"<body>x</body>y</body>", "<body>x</body>yT</body>"},
        {"no body here", "no body here"},
        {"<html><body><p>x</p></BODY></html>", "<html><body><p>x</p>T</BODY></html>"},  // any letter case
        {"</Body>a</bOdY>b", "</Body>aT</bOdY>b"},
        {"</body >", "T</body >"},  // HTML white space before the ">"
        {"</body\t\r\n\f>", "T</body\t\r\n\f>"},
        {"</body></bodyx></body", "T</body></bodyx></body"},  // not closing tags after it
        {"</ body>", "</ body>"},
        {"</</body>", "</T</body>"},
        {"", ""},
    };
    // The text goes before the last "</body" followed by ">" or HTML white space. "</ body>" and
    // "</bodyx>" do not count.
    for (const auto& [page, want] : cases) EXPECT_EQ(text::insertingBeforeLastBody(page, "T"), want) << page;
    // Many near misses on one line are read once each.
    std::string long_;
    // 200,000 copies of "</body" with spaces and an "x", about 3.2 million bytes, none a closing
    // tag.
    for (int i = 0; i < 200000; ++i) long_ += "</body         x";
    EXPECT_EQ(text::insertingBeforeLastBody(long_ + "</BODY>", "T"), long_ + "T</BODY>");
}

TEST(Text, RandomUuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto id = text::randomUuid();
        ASSERT_EQ(id.size(), 36u);
        // The 8-4-4-4-12 layout puts hyphens at these four places.
        for (size_t at : {8u, 13u, 18u, 23u}) ASSERT_EQ(id[at], '-') << id;
        // The version digit is at 14. The variant digit at 19 must be upper-case 8, 9, A or B.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        for (char c : id) ASSERT_TRUE(c == '-' || text::hexDigitValue(c) >= 0) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Text, UuidTextWritesTheBytesInOrderAsUpperCaseGroups) {
    const unsigned char bytes[16] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x23, 0x45, 0x67,
                                     0x89, 0xab, 0xcd, 0xef, 0x00, 0x10, 0xf0, 0x0f};
    // Sixteen bytes appear in their given order as upper-case hex in groups of 8, 4, 4, 4 and 12.
    EXPECT_EQ(text::uuidText(bytes), "DEADBEEF-0123-4567-89AB-CDEF0010F00F");
}

TEST(Text, JoinPathPutsOneSlashBetweenPartsAndNoneAtTheEnd) {
    struct Case {
        const char* base;
        const char* part;
        const char* joined;
    };
    const Case cases[] = {
        {"/p", "css", "/p/css"},
        {"/p/", "css", "/p/css"},
        {"/p//", "/css/", "/p/css"},
        {"/p/", "", "/p"},
        {"/p", "///", "/p"},
        {"/", "css", "/css"},
        {"/", "", "/"},
        {"/p", "a/../b", "/p/a/../b"},  // plain text: nothing is resolved
    };
    // Slashes at the seam are collapsed to one, and trailing ones are dropped, except for a lone
    // "/" root.
    for (const auto& c : cases) EXPECT_EQ(text::joinPath(c.base, c.part), c.joined) << c.base << " + " << c.part;
}
