// The import, join, Compass and Less scanners on tables of sources.
#include <gtest/gtest.h>
#include "LogText.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_set>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Regex.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;
using DP = DraventopParser;

// Each case gives a source, its extension and the pieces getImports returns in order: quoted
// names, the text between two names, and unquoted names only in the indented syntax.
TEST(ImportScanners, GetImportsByExtension) {
    struct Case {
        const char* name;
        const char* text;
        const char* extension;
        List imports;
    };
    const Case cases[] = {
        {"two names give the text between them too", "@import \"a\", \"b\";", "scss", {"a", ", ", "b"}},
        {"indented syntax keeps unquoted names and the ';'", "@import a, \"b\"\n@import \"c\";", "sass",
         {"a", "b", "c;"}},
        {"stylus reads lines too, empty pieces kept", "@import 'x',\n", "styl", {"x", ""}},
        {"lines only for lower-case 'sass': 'SASS' needs a ';'", "@import a, \"b\"\n", "SASS", {}},
        {"url() and a media query", "@import url(\"c.css\") screen;", "css", {"c.css"}},
        {"a statement may span lines, a name may not", "@import\n  'a',\n  'b';", "less", {"a", "b"}},
        {"block comments hide imports", "/* @import \"z\"; */\n@import \"y\";", "scss", {"y"}},
        {"an unquoted URL's '//' starts a comment", "@import url(http://x.com/a.css);\n@import \"b\";", "css",
         {"b"}},
        {"a '//' between quotes is no comment", "@import \"http://x.com/a.css\";", "css", {"http://x.com/a.css"}},
        {"a line comment joins the next line to the import", "@import \"a\" // note\n, \"b\";", "scss",
         {"a", " , ", "b"}},
        {"a statement without ';' gives nothing", "@import \"a\"\n@import \"b\"", "scss", {}},
        {"upper-case @IMPORT is read, only '@import' removed in sass", "@IMPORT \"a\";\n", "sass", {"@IMPORT a;"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DP::getImports(c.text, c.extension), c.imports) << c.name;
}

// For example, in "\"a // b\nc" the lone quote forms no string, so "// b\n" is a comment and the
// result is "\"a c".
TEST(ImportScanners, StripComments) {
    struct Case {
        const char* name;
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"block and line comments", "a/* x */b // y\nc", "ab c"},
        {"a CRLF line comment goes with both line ends", "a// y\r\nb", "ab"},
        {"the last line's comment stays without a line feed", "a\n// y", "a\n// y"},
        {"an unclosed block comment stays", "a /* b\nc", "a /* b\nc"},
        {"block comments span lines", "a/* 1\n2 */b", "ab"},
        {"a string runs to the last quote of its line", "\"a\" // \"b\"\nc", "\"a\" // \"b\"\nc"},
        {"a quote alone on its line stops nothing", "\"a // b\nc", "\"a c"},
        // Each distinct comment text is removed wherever it stands, a copy inside a string too.
        {"a copy inside a string goes too", "/*x*/ \"/*x*/\"\n", " \"\"\n"},
        // Longer texts first: "/* a */" inside the longer line comment goes with it.
        {"a comment inside a longer one", "// c /* a */\n/* a */z", "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(DP::stripComments(c.text), c.stripped) << c.name;
}

// stripComments as its pattern defines it: the pattern's comment matches, each distinct text
// removed in turn, longer first.
std::string strippedByPattern(const std::string& text) {
    // The reference pattern matches block comments, line comments through their line end, and
    // double-quoted text up to the last quote on a line. Strings are matched only so that comment
    // markers inside them start no match.
    static const Regex comments =
        *Regex::make(R"re(/[*](.*?)[*]/|//(.*?)\r?\n|"((\[^\n]|[^\n])*)")re", Regex::CaseInsensitive | Regex::DotAll);
    List distinct;
    std::unordered_set<std::string> seen;
    for (auto& match : comments.allMatches(text)) {
        const std::string& t = match.text(0);
        // Only matches that start with a comment marker are removed; seen keeps each distinct text
        // once, in first-seen order.
        if ((t.rfind("/*", 0) == 0 || t.rfind("//", 0) == 0) && seen.insert(t).second) distinct.push_back(t);
    }
    // Texts are sorted longest first, with equal lengths kept in first-seen order. A comment
    // nested in a longer one is therefore removed with it before its own text is searched.
    std::stable_sort(distinct.begin(), distinct.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
    std::string out = text;
    for (auto& t : distinct) {
        std::string next;
        size_t from = 0;
        // Removes every non-overlapping occurrence from left to right, copies inside strings
        // included.
        for (size_t at; (at = out.find(t, from)) != std::string::npos; from = at + t.size()) next += out.substr(from, at - from);
        out = next + out.substr(from);
    }
    return out;
}

TEST(ImportScanners, StripCommentsAgreesWithItsPatternOnGeneratedSources) {
    // The fixed seed repeats the texts on each run. '/', '*' and '"' each appear twice in the
    // alphabet, so markers and quotes are drawn twice as often as the other symbols.
    std::mt19937 random(20240613);
    const std::string alphabet = "//**\"\"\n\r ab;";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        ASSERT_EQ(DP::stripComments(text), strippedByPattern(text)) << ::testing::PrintToString(text);
    }
}

// The join's removal of commented-out imports is one pass standing for its two patterns; an
// opener left without its "*/" no longer costs the rest of the text each.
TEST(ImportScanners, StripJSCommentsAgreesWithItsPatterns) {
    const auto block = *Regex::make(R"(/[*]\s*@import(.*?)[*]/)", Regex::CaseInsensitive | Regex::DotAll);
    const auto line = *Regex::make(R"(//\h*@import(.*?)$)", Regex::CaseInsensitive | Regex::Multiline);
    const std::vector<const char*> pieces{"/*", "*/", "/* @import", "/*@IMPORT", "// @import", "@import", "*", "/",
                                          " ", "\n", "\r", "\xC2\xA0", "\xC3\xA9", "\x93", "a;"};
    std::mt19937 random(63);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = static_cast<int>(random() % 13); n > 0; --n) text += pieces[random() % pieces.size()];
        // The block pattern runs first and the line pattern runs on its result, which is the order
        // the one-pass scanner must match.
        ASSERT_EQ(DP::stripJSComments(text), line.replaceAll(block.replaceAll(text, ""), ""))
            << ::testing::PrintToString(text);
    }
    std::string open;
    // With 100,000 unclosed openers nothing is removed, and the single pass still finishes.
    for (int i = 0; i < 100000; ++i) open += "/* @import 'a'; ";
    EXPECT_TRUE(DP::stripJSComments(open) == open);
}

// A GlobExpander double that records each folder and pattern it is asked for and answers from a
// table. Any pattern not in the table gets kGlobbingError.
class RecordingGlobs : public GlobExpander {
public:
    explicit RecordingGlobs(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {}
    std::string run(const std::string& folder, const std::string& pattern) override {
        calls.emplace_back(folder, pattern);
        auto it = replies_.find(pattern);
        return it == replies_.end() ? kGlobbingError : it->second;
    }
    std::vector<std::pair<std::string, std::string>> calls;

private:
    std::map<std::string, std::string> replies_;
};

// The engine is asked only for the glob pattern, in the source file's folder "/p/css". Its reply
// is split on commas and trimmed, and only Sass files are kept, each quoted and joined by ",", so
// b.css drops out.
TEST(ImportScanners, GlobbingImportsAskTheEngineOnlyForPatterns) {
    const ConfigValues settings;
    RecordingGlobs globs(std::map<std::string, std::string>{{"parts/*", " a.scss , b.css , c.sass "}});
    EXPECT_EQ(DP::getGlobbingImports("@import \"vars\", \"parts/*\";\n", "scss", "/p/css/s.scss", settings,
                                     ordered_json::object(), globs),
              "@import \"vars\", \"a.scss\",\"c.sass\";\n");
    ASSERT_EQ(globs.calls.size(), 1u);
    EXPECT_EQ(globs.calls[0], std::make_pair(std::string("/p/css"), std::string("parts/*")));
}

TEST(ImportScanners, GlobbingImportsReplaceQuotedPatternsOnly) {
    struct Case {
        const char* name;
        const char* text;
        const char* extension;
        const char* expanded;
        bool logged;
    };
    const Case cases[] = {
        {"a failed glob empties only its own pattern", "@import 'a/*', \"b/*\";", "scss", "@import , \"x.SCSS\";",
         true},
        {"no Sass file found gives the empty text", "@import \"c/*\";", "scss", "@import ;", false},
        {"the indented syntax's unquoted pattern stays", "@import b/*\n@import 'b/*'\n", "sass",
         "@import b/*\n@import \"x.SCSS\"\n", false},
        {"comments are stripped first", "/* @import \"b/*\"; */@import \"b/*\";", "scss", "@import \"x.SCSS\";",
         false},
    };
    const ConfigValues settings;
    for (const auto& c : cases) {
        RecordingGlobs globs(std::map<std::string, std::string>{{"b/*", "x.SCSS,y.txt"}, {"c/*", "y.css"}});
        ::testing::internal::CaptureStderr();
        const std::string expanded =
            DP::getGlobbingImports(c.text, c.extension, "/p/s.scss", settings, ordered_json::object(), globs);
        // Stderr is captured around each call so that the log can be searched for the error line.
        const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(expanded, c.expanded) << c.name;
        EXPECT_EQ(log.find("Globbing Error\n") != std::string::npos, c.logged) << c.name << ": " << log;
    }
}

// Gives each test its own folder under the system temp folder, named from the process id and the
// test name so that concurrent runs and other tests do not share it. Leftovers are removed before
// the folder is created, and the folder is removed again afterwards.
class TempProject : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("vantrel-scanners-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // write creates any missing parent folders and writes the text in binary mode, so line ends
    // are stored as given.
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    fs::path root;
};

using Joins = TempProject;

// "base" resolves to the partial "_base.css" beside the join file, and each pasted file replaces
// its statement while the statement's line end stays. A non-CSS import becomes a comment and
// leaves error unchanged; a missing partial becomes a comment and sets error.
TEST_F(Joins, CssJoinPastesPartialsAndRefusesOtherTypes) {
    write("css/all.van.css", "@import \"base\";\n@import \"theme.less\";\n");
    write("css/_base.css", "p{margin:0}");
    std::string error = "untouched";
    EXPECT_EQ(DP::buildFromImports((root / "css/all.van.css").string(), "css", error, root.string()),
              "p{margin:0}\n/* Sorry css files only: theme.less not imported */\n");
    EXPECT_EQ(error, "untouched");

    fs::remove(root / "css/_base.css");
    EXPECT_EQ(DP::buildFromImports((root / "css/all.van.css").string(), "css", error, root.string()),
              "/* File does not exist: _base.css not imported */\n"
              "/* Sorry css files only: theme.less not imported */\n");
    EXPECT_EQ(error, "File does not exist: _base.css");
}

// The pasted _util.js keeps its own @import line unjoined and keeps its "$1" and backslashes as
// written. The final import, which has no ';', is still joined, and a file is pasted again each
// time it is imported.
TEST_F(Joins, JsJoinPastesOnceAndNeverRescansWhatItPasted) {
    write("js/all.van.js",
          "//\n@import \"lib/util\";\n@import \"lib/jquery.min\";\n@import \"../../outside.js\";\n"
          "@import \"lib/util\"\n");
    write("js/lib/_util.js", "u(\"$1\", \"\\\\\");\n@import \"lib/jquery.min\";\n");
    write("js/lib/_jquery.min.js", "jq();");
    std::string error;
    EXPECT_EQ(DP::buildFromImports((root / "js/all.van.js").string(), "js", error, root.string()),
              "//\n"
              "u(\"$1\", \"\\\\\");\n@import \"lib/jquery.min\";\n\n"
              "jq();\n"
              "/* File does not exist: ../../outside.js not imported */\n"
              "u(\"$1\", \"\\\\\");\n@import \"lib/jquery.min\";\n\n");
    EXPECT_EQ(error, "File does not exist: ../../outside.js");
}

// A path climbing out of the project and a link inside it that points outside are both reported
// missing. "b/../in.js" stays inside and is pasted, and error keeps the last failure's message.
TEST_F(Joins, FilesOutsideTheProjectCountAsMissing) {
    const fs::path project = root / "p";
    write("secret.js", "secret();");
    write("p/js/all.van.js", "@import \"../../secret.js\";\n@import \"link.js\";\n@import \"b/../in.js\";\n");
    write("p/js/in.js", "in();");
    fs::create_directories(project / "js/b");
    fs::create_symlink(root / "secret.js", project / "js/link.js");
    std::string error;
    EXPECT_EQ(DP::buildFromImports((project / "js/all.van.js").string(), "js", error, project.string()),
              "/* File does not exist: ../../secret.js not imported */\n"
              "/* File does not exist: link.js not imported */\n"
              "in();\n");
    EXPECT_EQ(error, "File does not exist: link.js");
}

// The two comments that start with @import are removed, leaving their line ends. The third comment
// starts with other text, so its import is joined inside it.
TEST_F(Joins, CommentedOutImportsAreNotJoined) {
    write("c/all.van.css", "/* @import \"a\"; */\n// @import \"a\";\n/* keep @import \"a\"; */\n");
    write("c/_a.css", "A");
    std::string error;
    EXPECT_EQ(DP::buildFromImports((root / "c/all.van.css").string(), "css", error, root.string()),
              "\n\n/* keep A */\n");
}

// project_path values are read with their quotes, lines hidden by '#' included. The CSS and Sass
// paths join project_path with the folder, unquoted and with surplus slashes dropped, as "/s/" and
// "/css/" give "/s/css". An empty project_path gives "".
TEST(CompassScanners, SettingsAndErrors) {
    using L = List;
    const char* settings = "project_path = \"/site\"\n# project_path = '/old'\ncss_dir = \"css\"\nsass_dir = 'sass'\n"
                           "require 'susy'\n#require 'skip'\n# require 'kept'\n#lib-cmd 'v1'\n##lib-cmd 'no'\n";
    EXPECT_EQ(DP::getCompassFilepath(settings), (L{"\"/site\"", "'/old'"}));
    EXPECT_EQ(DP::getCompassCSSPath(settings), "/site/css");
    EXPECT_EQ(DP::getCompassSassPath(settings), "/site/sass");
    EXPECT_EQ(DP::getCompassCSSPath("project_path = \"\"\ncss_dir = \"css\""), "");
    EXPECT_EQ(DP::getCompassCSSPath("project_path = \"/s/\"\ncss_dir = \"/css/\""), "/s/css");
    // A '#' directly before require hides it, while "# require" is still read; a comment key
    // matches after one '#' but not after two.
    EXPECT_EQ(DP::getCompassRequire(settings), (L{"susy", "kept"}));
    EXPECT_EQ(DP::getCompassComment(settings, "lib", "cmd"), (L{"v1"}));
    // The arguments are built into a pattern, and a pattern that fails gives an empty list.
    EXPECT_EQ(DP::getCompassComment(settings, "li(b", "cmd"), L{});  // does not compile
    // An error is the text after a leading "error" in any case, with white space allowed before
    // it; "last error z" gives nothing.
    EXPECT_EQ(DP::getCompassErrors("  errors x\nERROR: y\nlast error z"), (L{"s x", ": y"}));
    EXPECT_EQ(DP::getCompassErrorFile(" sass/a.scss (Line 3: bad)"), (L{"sass/a.scss"}));
    // The file is read only after a leading space and before " (Line".
    EXPECT_EQ(DP::getCompassErrorFile("sass/a.scss (Line 3: bad)"), L{});
}

// getLessImports maps each name to its statement. The "(reference)" import is left out, and for
// the repeated "a" the first statement is kept.
TEST(LessScanners, ImportsAndMarkers) {
    const std::map<std::string, std::string> imports{{"a", "@import \"a\";"}, {"b.less", "@import 'b.less' ;"}};
    EXPECT_EQ(DP::getLessImports("@import \"a\";\n@import 'b.less' ;\n@import (reference) \"c\";\n@import  \"a\";"),
              imports);

    struct Case {
        const char* exception;
        const char* type;
        const char* file;
        long line;
        const char* rest;
    };
    // A marker's "path|line" sets the file and the line, the type becomes "Less Import", and every
    // marker is removed from the message. The first marker decides, a missing or non-numeric line
    // gives 0, and the path may hold '*' and line ends.
    const Case cases[] = {
        {"/*#VANTREL#styles/_vars.less|12#VANTREL#*/ Bad", "Less Import", "styles/_vars.less", 12, " Bad"},
        {"x/*#VANTREL#a.less#VANTREL#*/y/*#VANTREL#b.less|3#VANTREL#*/", "Less Import", "a.less", 0, "xy"},
        {"/*#VANTREL#a.less|x7#VANTREL#*/", "Less Import", "a.less", 0, ""},
        {"/*#VANTREL#a*b\r\n|4#VANTREL#**/!", "Less Import", "a*b\r\n", 4, "!"},
    };
    for (const auto& c : cases) {
        CompileResult result;
        result.exception = c.exception;
        CompileResult& same = DP::getDependentException(result);
        // The result is changed in place and returned by reference.
        EXPECT_EQ(&same, &result);
        EXPECT_EQ(result.type, c.type) << c.exception;
        EXPECT_EQ(result.filePath, c.file) << c.exception;
        EXPECT_EQ(result.line, c.line) << c.exception;
        EXPECT_EQ(result.exception, c.rest) << c.exception;
    }

    // An unclosed marker followed by many line ends is rejected at once, not by backtracking.
    CompileResult unclosed;
    unclosed.type = "Less";
    unclosed.exception = "/*#VANTREL#" + std::string(40, '\n') + "x";
    DP::getDependentException(unclosed);
    EXPECT_EQ(unclosed.type, "Less");
    // cleanOutDependentLineComments also leaves an unclosed marker in place.
    EXPECT_EQ(DP::cleanOutDependentLineComments(unclosed.exception), unclosed.exception);
}

}  // namespace
}  // namespace vantrel
