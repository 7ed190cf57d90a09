// The to-do scanners on tables of sources, and the user's own patterns under their time limit.
#include <gtest/gtest.h>
#include "LogText.h"

#include "core/DraventopParser.h"

namespace vantrel {
namespace {

using List = std::vector<std::string>;
using DP = DraventopParser;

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

TEST(ToDoScanners, LinesAreCountedOnTextWithMultiByteCharacters) {
    EXPECT_EQ(DP::viewToDos("\xC3\xA9\xF0\x9F\x98\x80\n<!-- TODO: caf\xC3\xA9 -->\n"), List{"caf\xC3\xA9 - Line 2"});
    // Ill-formed bytes are read as U+FFFD and count as text.
    EXPECT_EQ(DP::hamlToDos("\xFF\n-# TODO: \xFEx"), List{"\xEF\xBF\xBDx - Line 2"});
}

TEST(ToDoScanners, CommonToDosWholeCrossesLineEndsAroundTheText) {
    EXPECT_EQ(DP::commonToDosWhole("a /*TODO: x */ b\n/*\n  TODO: two words \n*/\n/* TODO: a\nb */"),
              (List{"/*TODO: x */", "/*\n  TODO: two words \n*/"}));
}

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
        bool timedOut = true;
        EXPECT_EQ(DP::customToDos(c.text, c.pattern, &timedOut), c.todos) << c.name;
        EXPECT_FALSE(timedOut) << c.name;
    }
}

TEST(ToDoScanners, ACustomPatternThatRunsTooLongGivesNothingAndSaysSo) {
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
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace vantrel
