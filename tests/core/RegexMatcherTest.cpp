// Repeated matching over one converted text: offsets, line regions and the time limit.
#include <gtest/gtest.h>

#include "core/Regex.h"

namespace vantrel {
namespace {

// Collects the group-0 text of every match `next()` still gives. A matcher is reused after each
// `limitTo`, so this drains only the region set last.
std::vector<std::string> all(Regex::Matcher& matcher) {
    std::vector<std::string> out;
    while (auto match = matcher.next()) out.push_back(match->text(0));
    return out;
}

TEST(RegexMatcher, WalksMatchesWithByteOffsetsOfTheUtf8Text) {
    auto regex = Regex::make("\\w+");
    ASSERT_TRUE(regex);
    // Byte offsets, not characters: "é" is 2 bytes, so "été" covers 0 to 5. The space is at 5, the
    // 4-byte emoji at 6 to 9 (not matched by `\w`), the space at 10, and "ab" begins at 11.
    Regex::Matcher matcher(*regex, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ab");
    auto first = matcher.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(0), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(first->groups[0].begin, 0u);
    EXPECT_EQ(first->groups[0].end, 5u);
    auto second = matcher.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(0), "ab");
    EXPECT_EQ(second->groups[0].begin, 11u);
    EXPECT_FALSE(matcher.next());
    EXPECT_FALSE(matcher.failed());
}

TEST(RegexMatcher, ARegionIsSeenAsTheWholeText) {
    // The first alternative needs an "x" just before and the region's end after. The second needs
    // "b" at the region's start. In 0 to 3, "xab" lets the lookbehind see the "x". In 9 onward,
    // "xd" ends the text, so "d" matches.
    auto regex = Regex::make("(?<=x)\\w+$|^b");
    ASSERT_TRUE(regex);
    Regex::Matcher matcher(*regex, "xab\nb c\r\nxd");
    matcher.limitTo(1, 3);  // "ab": the "x" before it is not seen
    EXPECT_EQ(all(matcher), std::vector<std::string>{});
    matcher.limitTo(4, 7);  // "b c": "^" at its start
    EXPECT_EQ(all(matcher), std::vector<std::string>{"b"});
    matcher.limitTo(0, 3);
    EXPECT_EQ(all(matcher), std::vector<std::string>{"ab"});
    matcher.limitTo(9, 100);  // clamped to the end
    EXPECT_EQ(all(matcher), std::vector<std::string>{"d"});
}

TEST(RegexMatcher, ATimeLimitStopsBacktrackingAndIsReported) {
    // The nested quantifier backtracks exponentially over 40 "a"s, because the final "b" keeps "$"
    // from matching. Unlike the empty result at 475, here `timedOut` and `failed` are both set.
    auto regex = Regex::make("(a+)+$");
    ASSERT_TRUE(regex);
    Regex::Matcher matcher(*regex, std::string(40, 'a') + "b");
    matcher.setTimeLimit(std::chrono::milliseconds(50));
    EXPECT_FALSE(matcher.next());
    EXPECT_TRUE(matcher.timedOut());
    EXPECT_TRUE(matcher.failed());
    EXPECT_FALSE(matcher.next());  // stays stopped
}

}  // namespace
}  // namespace vantrel
