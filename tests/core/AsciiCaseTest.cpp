// Letter case and character classes of names, keys and other machine text: ASCII, the same in
// every locale, whatever the C library's locale says.
#include <gtest/gtest.h>

#include "CLocale.h"
#include "core/Ascii.h"
#include "core/CaseInsensitive.h"

using namespace vantrel;

// Checks all 256 byte values against <cctype> under the "C" locale, so the helpers must agree with
// the classic locale byte for byte, bytes above 127 included.
TEST(AsciiClasses, MatchTheClassicLocaleForEveryByte) {
    test::ScopedCLocale classic("C");
    ASSERT_TRUE(classic.active());
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The helpers get the plain char, which is negative above 127 where char is signed, while
        // <cctype> gets the unsigned value, since a negative argument other than EOF is undefined
        // there.
        const auto u = static_cast<unsigned char>(b);
        EXPECT_EQ(ascii::isAlpha(c), std::isalpha(u) != 0) << b;
        EXPECT_EQ(ascii::isAlnum(c), std::isalnum(u) != 0) << b;
        EXPECT_EQ(ascii::isDigit(c), std::isdigit(u) != 0) << b;
        EXPECT_EQ(ascii::isHexDigit(c), std::isxdigit(u) != 0) << b;
        EXPECT_EQ(ascii::isSpace(c), std::isspace(u) != 0) << b;
        EXPECT_EQ(ascii::isUpper(c), std::isupper(u) != 0) << b;
        EXPECT_EQ(ascii::isLower(c), std::islower(u) != 0) << b;
        // The result is cast back to unsigned char so that byte 200 compares as 200 with
        // std::tolower's int result, not as -56 where char is signed.
        EXPECT_EQ(static_cast<unsigned char>(ascii::toLower(c)), std::tolower(u)) << b;
        EXPECT_EQ(static_cast<unsigned char>(ascii::toUpper(c)), std::toupper(u)) << b;
    }
}

TEST(AsciiCase, NamesAndKeysFoldTheSameUnderATurkishLocale) {
    // A Turkish locale may fold 'I' and 'i' to other letters; these ASCII folds must not follow
    // it.
    test::ScopedCLocale turkish("tr_TR.UTF-8");
    if (const auto missing = test::turkishLocaleMissing(turkish); !missing.empty()) GTEST_SKIP() << missing;

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Info", "info", true},
        {"INFO", "info", true},
        {"ignoreDir", "IGNOREDIR", true},
        {"DevIMac.local", "devimac.local", true},
        {"LAPTOP-IRIS", "laptop-iris", true},
        {"Transfer-Encoding", "TRANSFER-ENCODING", true},
        // Text with letters beyond ASCII folds as Unicode does by default, not as Turkish does.
        {"\xC3\x87" "ay I", "\xC3\xA7" "ay i", true},        // "Çay I" and "çay i"
        {"\xC4\xB1" "nfo", "info", false},                     // a dotless "ı" is another letter
        {"\xC4\xB1" "nfo", "Info", false},
        {"\xC4\xB0" "nfo", "info", false},                     // nor is a dotted capital "İ"
        {"Info", "infos", false},
    };
    for (const auto& c : cases) {
        // Both orders are checked, so equality must be symmetric.
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }

    // Only A to Z change; in the third call the ASCII 'I' that stands between bytes beyond ASCII
    // still becomes 'i'.
    EXPECT_EQ(asciiLowercased("/Ignore/SECRET.txt"), "/ignore/secret.txt");
    EXPECT_EQ(asciiLowercased("DevIMac.local"), "devimac.local");
    EXPECT_EQ(asciiLowercased("\xC4\xB0I\xC4\xB1i"), "\xC4\xB0i\xC4\xB1i") << "bytes beyond ASCII are kept";
    EXPECT_TRUE(containsIgnoringCase("{\"USERAGENT\":\"x\",\"ID\":1}", "userAgent\":\"x\",\"id"));

    const auto doc = *json::parse(R"({"IgnoreDir":["Private"],"serverHostname":"DevIMac.local"})").value;
    const ordered_json* dirs = objectForCaseInsensitiveKey(doc, "ignoreDir");
    ASSERT_NE(dirs, nullptr) << "a settings key spelled with a capital I";
    EXPECT_EQ(*dirs, ordered_json::parse(R"(["Private"])"));
    ordered_json written = doc;
    // The existing "IgnoreDir" keeps its spelling and its place, and no second key is added.
    setObjectForCaseInsensitiveKey(written, ordered_json::array(), "ignoredir");
    EXPECT_EQ(json::dump(written), R"({"IgnoreDir":[],"serverHostname":"DevIMac.local"})");
}
