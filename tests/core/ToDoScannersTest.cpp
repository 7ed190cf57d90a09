// The to-do scanners on tables of sources, and the user's own patterns under their time limit.
#include <gtest/gtest.h>
#include "LogText.h"

#include <random>

#include "core/DraventopParser.h"
#include "core/Regex.h"
#include "core/Text.h"

namespace vantrel {
namespace {

using List = std::vector<std::string>;
using DP = DraventopParser;

// Each expected entry is the trimmed comment text, then " - Line " and the 1-based line it sits
// on, listed in order of appearance.
TEST(ToDoScanners, LineScanners) {
    struct Case {
        const char* name;
        List (*scan)(std::string_view);
        const char* text;
        List todos;
    };
    const Case cases[] = {
        {"view: line numbers count every line", DP::viewToDos, "a\n\n  <!-- TODO: fix header -->", {"fix header - Line 3"}},
        {"view: no blank after '<!--'", DP::viewToDos, "<!--TODO: x -->", {}},
        {"view: any case, two on a line", DP::viewToDos, "<!-- todo: a --> <!-- TODO: b -->", {"a - Line 1", "b - Line 1"}},
        {"view: closed on another line", DP::viewToDos, "<!-- TODO: a\n-->", {}},
        {"public: 'TODO:' twice gives none", DP::sassStylusLessToDos, "// TODO: a TODO: b", {}},
        {"public: no blank needed", DP::sassStylusLessToDos, "//TODO: tight", {"tight - Line 1"}},
        {"public: any case, tabs trimmed", DP::sassStylusLessToDos, "x\n//\ttodo:\tsoon\t", {"soon - Line 2"}},
        {"public: '\\s' stays on its line", DP::sassStylusLessToDos, "//\nTODO: no", {}},
        {"public: CRLF text ends before the '\\r'", DP::sassStylusLessToDos, "a\r\n// TODO: b\r\n", {"b - Line 2"}},
        {"jsOrCss: needs one blank", DP::commonToDos, "/*TODO: x */\n/* TODO: y */", {"y - Line 2"}},
        {"coffee: closed by '#'", DP::coffeeToDos, "### TODO: x ###", {"x - Line 1"}},
        {"coffee: not closed", DP::coffeeToDos, "# TODO: x", {}},
        {"haml: CRLF line 2", DP::hamlToDos, "%p\r\n-# TODO: fix\r\n%p\r\n", {"fix - Line 2"}},
        {"haml: line breaks other than LF are text", DP::hamlToDos, "a\rb\n-# TODO: c", {"c - Line 2"}},
        {"empty text", DP::hamlToDos, "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scan(c.text), c.todos) << c.name;
}

// The built-in scanners are single passes that stand for these patterns, run on each line alone:
// on texts made of their markers, closers, line terminators, white space and stray bytes they
// give exactly what the pattern engine gives.
List byPattern(const char* pattern, std::string_view text) {
    const auto regex = *Regex::make(pattern, Regex::CaseInsensitive);
    List out;
    Regex::Matcher matcher(regex, text);
    // Line ends are found in the matcher's own text, so the offsets given to limitTo index the
    // same string it searches.
    const std::string& whole = matcher.text();
    size_t start = 0;
    // Only '\n' ends a line; '\r' and other breaks stay inside it, as they do in the scanners.
    for (int line = 1;; ++line) {
        const size_t feed = whole.find('\n', start);
        matcher.limitTo(start, feed == std::string::npos ? whole.size() : feed);
        while (auto match = matcher.next())
            out.push_back(std::string(text::trim(match->text(0), " \t")) + " - Line " + std::to_string(line));
        // A text ending in '\n' gets one more, empty line before the function returns.
        if (feed == std::string::npos) return out;
        start = feed + 1;
    }
}

std::string randomText(std::mt19937& random, std::initializer_list<const char*> pieces, int most) {
    const std::vector<const char*> all(pieces);
    std::string text;
    // With most = 12 a text has 0 to 12 pieces, so the empty text is tried as well.
    const int count = static_cast<int>(random() % (most + 1));
    for (int i = 0; i < count; ++i) text += all[random() % all.size()];
    return text;
}

TEST(ToDoScanners, LineScannersGiveWhatTheirPatternsGive) {
    struct Case {
        const char* pattern;
        List (*scan)(std::string_view);
    };
    const Case cases[] = {
        {R"((?<=<!-- TODO:).*?(?=-->))", DP::viewToDos},
        {R"((?<=/[*] TODO:).*?(?=[*]/))", DP::commonToDos},
        {R"((?<=# TODO:).*?(?=#))", DP::coffeeToDos},
        {R"((?<=-# TODO:).*?(?=$))", DP::hamlToDos},
    };
    // A fixed seed makes every run try the same texts, so a failure reproduces.
    std::mt19937 random(63);
    for (const auto& c : cases) {
        for (int round = 0; round < 3000; ++round) {
            // Partial markers, closers, line terminators, white space and non-ASCII bytes combine
            // into texts that break comments in many places.
            const std::string text = randomText(random,
                {"<!-- TODO:", "<!-- todo:", "-->", "-", ">", "/* TODO:", "/* ToDo:", "*/", "*", "/", "# TODO:",
                 "-# TODO:", "-# todo:", "#", "a", " ", "\t", "\r", "\n", "\r\n", "\f", "\v", "\xC2\x85",
                 "\xE2\x80\xA8", "\xC3\xA9", "\x93"},
                12);
            ASSERT_EQ(c.scan(text), byPattern(c.pattern, text)) << c.pattern << " on \"" << text << "\"";
        }
    }
}

TEST(ToDoScanners, WholeCommentsGiveWhatTheirPatternGives) {
    // Here '\s*' may cross line ends around the to-do text, while the '.' in the captured text
    // cannot.
    const auto regex = *Regex::make(R"(/[*]\s*TODO:(.*?)\s*[*]/)", Regex::CaseInsensitive);
    std::mt19937 random(64);
    for (int round = 0; round < 5000; ++round) {
        const std::string text = randomText(random,
            {"/*", "/* TODO:", "/*TODO:", "todo:", "*/", "*", "/", "a", " ", "\t", "\n", "\r", "\v", "\xC2\x85",
             "\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\x8B", "\xC3\xA9", "\x93"},
            12);
        List expected;
        std::string without;
        size_t kept = 0;
        // The expected remainder is cut from the text with ill-formed UTF-8 replaced, so that is
        // the form withoutCommonToDosWhole must return.
        const std::string readable = text::replacingInvalidUtf8(text);
        for (const auto& match : regex.allMatches(text)) {
            // Entries are the whole comment, markers included, trimmed of blanks and tabs.
            expected.emplace_back(text::trim(match.text(0), " \t"));
            without += readable.substr(kept, match.groups[0].begin - kept);
            kept = match.groups[0].begin + match.text(0).size();
        }
        without += readable.substr(kept);
        ASSERT_EQ(DP::commonToDosWhole(text), expected) << "on \"" << text << "\"";
        ASSERT_EQ(DP::withoutCommonToDosWhole(text), without) << "on \"" << text << "\"";
    }
}

// Texts on which the patterns cost the square of their length finish in one pass, with the
// patterns' results (nothing to find, or the one to-do at the end).
TEST(ToDoScanners, UnclosedMarkersOnOneLineFinish) {
    const auto times = [](std::string_view piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    EXPECT_TRUE(DP::viewToDos(times("<!-- TODO: ", 200000)).empty());
    // The first match runs from the first marker to the only closer, swallowing every later
    // marker: one to-do.
    EXPECT_EQ(DP::commonToDos(times("/* TODO: ", 200000) + "x */").size(), 1u);
    // Each marker's '#' closes the empty text after the marker before it; the last marker has no
    // '#' after it.
    EXPECT_EQ(DP::coffeeToDos(times("# TODO: ", 200000)).size(), 199999u);
    // A '\r' ends no line, so the first marker's text runs to the end of the one long line.
    EXPECT_EQ(DP::hamlToDos(times("-# TODO: \r", 200000)).size(), 1u);
    // The dot cannot pass the '\n' before "x", so no marker reaches the closer.
    EXPECT_TRUE(DP::commonToDosWhole(times("/* TODO: ", 200000) + "\nx */").empty());
    EXPECT_EQ(DP::withoutCommonToDosWhole(times("/* TODO: x */", 200000) + "y") == "y", true);
}

TEST(ToDoScanners, LinesAreCountedOnTextWithMultiByteCharacters) {
    EXPECT_EQ(DP::viewToDos("\xC3\xA9\xF0\x9F\x98\x80\n<!-- TODO: caf\xC3\xA9 -->\n"), List{"caf\xC3\xA9 - Line 2"});
    // Ill-formed bytes are read as U+FFFD and count as text.
    EXPECT_EQ(DP::hamlToDos("\xFF\n-# TODO: \xFEx"), List{"\xEF\xBF\xBDx - Line 2"});
}

TEST(ToDoScanners, CommonToDosWholeCrossesLineEndsAroundTheText) {
    EXPECT_EQ(DP::commonToDosWhole("a /*TODO: x */ b\n/*\n  TODO: two words \n*/\n/* TODO: a\nb */"),
              (List{"/*TODO: x */", "/*\n  TODO: two words \n*/"}));
}

// The whole match counts, case ignored, on each line alone; a pattern that does not compile gives
// nothing and is not a time-out.
TEST(ToDoScanners, CustomPatterns) {
    struct Case {
        const char* name;
        const char* text;
        const char* pattern;
        List todos;
    };
    const Case cases[] = {
        {"the whole match, case ignored", "a hack here\nHACK", "HACK", {"hack - Line 1", "HACK - Line 2"}},
        {"'$' stops before a '\\r'", "x FIXME\r\n", "FIXME.*$", {"FIXME - Line 1"}},
        {"each line alone", "a\nb", "a\\nb", {}},
        {"does not compile", "(", "(", {}},
    };
    for (const auto& c : cases) {
        // Starts true so the test sees customToDos write false.
        bool timedOut = true;
        EXPECT_EQ(DP::customToDos(c.text, c.pattern, &timedOut), c.todos) << c.name;
        EXPECT_FALSE(timedOut) << c.name;
    }
}

TEST(ToDoScanners, ACustomPatternThatRunsTooLongGivesNothingAndSaysSo) {
    // The forty 'a's ending in 'b' make "(a+)+$" backtrack until the time limit ends the scan.
    const std::string text = "ok (a+)\n" + std::string(40, 'a') + "b\n";
    bool timedOut = false;
    ::testing::internal::CaptureStderr();
    const List todos = DP::customToDos(text, "(a+)+$|ok", &timedOut);
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(todos.empty());  // the match on line 1 is dropped too
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("(a+)+$|ok"), std::string::npos) << log;
}

TEST(ToDoScanners, AnInvalidCustomPatternIsLoggedOnce) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(DP::customToDos("a\nb\n", "(").empty());
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    // Two lines of text but one log line: a bad pattern is reported once, not per line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace vantrel
