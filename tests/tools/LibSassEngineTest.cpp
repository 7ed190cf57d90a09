/*
 * Tests LibSassEngine on a small stylesheet in a fresh folder whose CSS path lies in a css
 * subfolder. The checks cover output styles and settings keys in any case, when line comments and
 * a source map are produced, failures, non-UTF-8 sources, partials, indented sources, several
 * threads at once and the time and memory limits. In every case the CSS itself comes back in the
 * result; the engine writes only the map.
 */
#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"
#include "core/Json.h"
#include "tools/LibSassEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Each test starts with site.scss holding one rule and an empty css folder for the map.
class LibSassEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = makeWorkFolder();
        source = work / "site.scss";
        css = work / "css" / "site.css";
        writeFile(source, "a { color: red; }\n");
        fs::create_directories(css.parent_path());
    }
    void TearDown() override { fs::remove_all(work); }

    // The CSS path and the work folder go in with every call, so the map counts its paths from the
    // CSS folder.
    CompileResult compile(const ordered_json& options, bool lineNumbers = false) {
        return LibSassEngine().compile(source.string(), lineNumbers, options, css.string(), work);
    }
    fs::path map() const { return work / "css" / "site.css.map"; }
    std::vector<std::string> cssFolder() const {
        std::vector<std::string> names;
        // Names only, so a test can assert exactly what the engine left in the css folder.
        for (const auto& entry : fs::directory_iterator(css.parent_path())) names.push_back(entry.path().filename());
        return names;
    }

    fs::path work, source, css;
};

}  // namespace

TEST_F(LibSassEngineTest, CompressedWithAMapWritesTheMapBesideTheCss) {
    // json::parse gives a result whose value is optional; .value.value() takes it, and fails the
    // test if parsing failed.
    auto result = compile(json::parse(R"({"outputStyle":"Compressed","sourceMap":true})").value.value());
    EXPECT_TRUE(result.succeeded()) << result.exception;
    EXPECT_NE(result.output.find("a{color:red}"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("/* line 1,"), std::string::npos) << result.output;  // comments come with a map
    EXPECT_TRUE(result.output.ends_with("/*# sourceMappingURL=site.css.map */")) << result.output;

    // The map counts from where the CSS goes, not from the source's folder; nothing else is left.
    auto written = json::parseFile(map());
    ASSERT_TRUE(written) << written.error;
    EXPECT_EQ((*written.value)["file"], "site.css");
    // The source is reached from the css folder, hence "../site.scss".
    EXPECT_EQ((*written.value)["sources"], ordered_json::array({"../site.scss"}));
    // The css folder holds only the map: the CSS came back in the result and was not written.
    EXPECT_EQ(cssFolder(), std::vector<std::string>{"site.css.map"});
    EXPECT_EQ(result.sideFile, map().string());
    EXPECT_EQ(result.sideFileFailure, "");
}

TEST_F(LibSassEngineTest, AMapPlaceThatLeadsOutOfTheProjectIsRefusedInTheResult) {
    // The write rule's refusal reaches the caller, which files it; the CSS is still a success.
    const fs::path outside = makeWorkFolder() / "victim.txt";
    writeFile(outside, "kept");
    // A link at the map's place that leads to a file outside, which the write must refuse.
    fs::create_symlink(outside, map());
    auto result = compile(json::parse(R"({"sourceMap":true})").value.value());
    EXPECT_TRUE(result.succeeded()) << result.exception;
    EXPECT_EQ(result.sideFile, map().string());
    // The refusal names the map path and says it is a link.
    EXPECT_NE(result.sideFileFailure.find("\"" + map().string() + "\" is a link to \""), std::string::npos)
        << result.sideFileFailure;
    // The outside file keeps its content.
    EXPECT_EQ(readFile(outside), "kept");
    fs::remove_all(outside.parent_path());
}

// Keys and values match in any case; "formatted" means expanded; an empty, non-string or unknown
// style and settings that are not an object all fall back to nested.
TEST_F(LibSassEngineTest, OutputStyleFollowsTheSettingsInAnyCase) {
    const std::string nested = "a {\n  color: red; }\n";
    const std::string expanded = "a {\n  color: red;\n}\n";
    struct Case {
        const char* options;
        std::string css;
    } cases[] = {
        {R"({"outputStyle":"nested"})", nested},
        {R"({"OUTPUTSTYLE":"Compressed"})", "a{color:red}\n"},
        {R"({"outputStyle":"compact"})", "a { color: red; }\n"},
        {R"({"outputStyle":"Expanded"})", expanded},
        {R"({"outputStyle":"formatted"})", expanded},
        {R"({"outputStyle":""})", nested},
        {R"({"outputStyle":3})", nested},
        {R"({"outputStyle":"bold"})", nested},
        {R"({})", nested},
        {R"(["outputStyle","compressed"])", nested},  // settings that are no object count as empty
        {R"("compressed")", nested},
    };
    for (const auto& c : cases) {
        auto result = compile(json::parse(c.options).value.value());
        EXPECT_EQ(result.output, c.css) << c.options;
        // No map unless one is asked for.
        EXPECT_FALSE(fs::exists(map())) << c.options;
    }
}

// Only true, 1 or 1.0 turns sourceMap or lineNumbers on; strings, 2, false and null do not,
// lineNumbers alone gives comments without a map, and the lineNumbers argument does the same with
// empty settings.
TEST_F(LibSassEngineTest, OnlyTrueOrOneTurnsTheMapAndLineNumbersOn) {
    struct Case {
        const char* options;
        bool lineNumbersFlag;
        bool comments;
        bool map;
    } cases[] = {
        {R"({"sourceMap":true})", false, true, true},
        {R"({"SourceMap":1})", false, true, true},
        {R"({"sourceMap":1.0})", false, true, true},
        {R"({"sourceMap":"true"})", false, false, false},
        {R"({"sourceMap":2})", false, false, false},
        {R"({"sourceMap":false})", false, false, false},
        {R"({"sourceMap":null})", false, false, false},
        {R"({"lineNumbers":1})", false, true, false},
        {R"({"lineNumbers":"yes"})", false, false, false},
        {R"({})", true, true, false},
    };
    for (const auto& c : cases) {
        // The map is removed between cases, so its presence reflects the current case.
        fs::remove(map());
        auto result = compile(json::parse(c.options).value.value(), c.lineNumbersFlag);
        EXPECT_TRUE(result.succeeded()) << c.options << result.exception;
        EXPECT_EQ(result.output.find("/* line 1,") != std::string::npos, c.comments) << c.options << result.output;
        EXPECT_EQ(fs::exists(map()), c.map) << c.options;
        EXPECT_EQ(result.output.find("sourceMappingURL") != std::string::npos, c.map) << c.options;
    }
}

TEST_F(LibSassEngineTest, NumbersKeepFiveDecimals) {
    writeFile(source, ".a { width: (10px/3); }\n");
    // 10px/3 is 3.3333…px; five decimals give 3.33333px.
    EXPECT_EQ(compile({{"outputStyle", "expanded"}}).output, ".a {\n  width: 3.33333px;\n}\n");
}

TEST_F(LibSassEngineTest, FailuresGiveLibsassTextAndNoCssOrMap) {
    struct Case {
        std::string text;  // nothing: the source is missing
        std::string error;
    } cases[] = {
        {"a { color: }", "Error: Invalid CSS after"},
        {"", "File to read not found or unreadable: " + source.string()},
    };
    for (const auto& c : cases) {
        // An empty text stands for the case where the source file is removed.
        if (c.text.empty()) fs::remove(source);
        else writeFile(source, c.text);
        auto result = compile({{"sourceMap", true}});
        EXPECT_NE(result.exception.find(c.error), std::string::npos) << result.exception;
        EXPECT_EQ(result.output, "");
        // A failure writes nothing, not even the requested map.
        EXPECT_TRUE(cssFolder().empty());
    }
    writeFile(source, "a { color: }");
    // rfind at position 0 equals 0 only when the exception starts with that text, here with no
    // settings at all.
    EXPECT_EQ(compile({}).exception.rfind("Error: Invalid CSS after", 0), 0u);
}

// libsass garbles UTF-16 ("Invalid CSS after …") and stops at other 8-bit text: such a source is
// refused in the one wording for text a tool cannot take, and nothing is written. UTF-8 with its
// mark compiles.
TEST_F(LibSassEngineTest, TextThatIsNotUtf8IsRefusedInTheOneWording) {
    const struct {
        std::string bytes;
        const char* refusal;  // nothing: compiled, with `holds` in the CSS
        const char* holds;
    } cases[] = {
        {std::string("\xFF\xFE" "a\0{\0}\0", 8), "site.scss is UTF-16 LE text, not UTF-8", nullptr},
        {std::string("\xFE\xFF" "\0a\0{\0}", 8), "site.scss is UTF-16 BE text, not UTF-8", nullptr},
        {"a { content: \"caf\xE9\"; }\n",
         "site.scss is not UTF-8 text (byte 0xE9 on line 1: Latin-1 or another 8-bit encoding)", nullptr},
        {"\xEF\xBB\xBF" "a { content: \"caf\xC3\xA9\"; }\n", nullptr, "caf\xC3\xA9"},
    };
    // Each case overwrites site.scss and asks for a map, so a refusal also shows that no map was
    // written.
    for (const auto& c : cases) {
        writeFile(source, c.bytes);
        auto result = compile({{"sourceMap", true}});
        if (!c.refusal) {
            EXPECT_TRUE(result.succeeded()) << result.exception;
            EXPECT_NE(result.output.find(c.holds), std::string::npos) << result.output;
            continue;
        }
        // One wording for every refusal: what the text is, then the fixed advice.
        EXPECT_EQ(result.exception, std::string(c.refusal) +
                                        ": libsass reads UTF-8 only and was not run. Save the file as UTF-8.");
        // The result names the source as the file at fault.
        EXPECT_EQ(result.filePath, source.string());
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(cssFolder().empty());
    }
}

TEST_F(LibSassEngineTest, PartialsAndIndentedSourcesCompile) {
    // A partial, found through @import "vars" without its underscore or extension.
    writeFile(work / "_vars.scss", "$c: blue;\n");
    writeFile(source, "@import \"vars\";\na { color: $c; }\n");
    EXPECT_EQ(compile({{"outputStyle", "compressed"}}).output, "a{color:blue}\n");
    // An indented-syntax source in a .sass file compiles through the same call.
    const fs::path indented = work / "site.sass";
    writeFile(indented, "a\n  color: red\n");
    EXPECT_EQ(LibSassEngine().compile(indented.string(), false, {{"outputStyle", "compressed"}}, css.string(), work).output,
              "a{color:red}\n");
}

// Four threads compile the same source five times each, every thread into its own folder, and each
// still gets a complete result and its own map.
TEST_F(LibSassEngineTest, CompilesOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> outputs(4);
    // The folders are made before the threads start, so no thread creates them while another
    // compiles.
    for (size_t i = 0; i < outputs.size(); ++i) fs::create_directories(work / ("t" + std::to_string(i)));
    for (size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([&, i] {
            const fs::path own = work / ("t" + std::to_string(i)) / "site.css";
            // Each round overwrites the thread's slot; only that thread writes it, and it is read
            // after join.
            for (int round = 0; round < 5; ++round)
                outputs[i] = LibSassEngine().compile(source.string(), false, {{"sourceMap", true}}, own.string(), work).output;
        });
    }
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_TRUE(outputs[i].ends_with("/*# sourceMappingURL=site.css.map */")) << outputs[i];
        EXPECT_TRUE(fs::exists(work / ("t" + std::to_string(i)) / "site.css.map"));
    }
}

// A stylesheet that never ends or grows without bound is stopped at its limit, with a message
// that names the limit; the next compile runs as ever.
TEST_F(LibSassEngineTest, AStylesheetPastALimitIsStoppedAndSaysWhichLimit) {
    struct Case {
        const char* scss;
        LibSassLimits limits;
        const char* exception;
    } cases[] = {
        // Loops for ever.
        {"$i: 0; @while $i < 1 { $j: $i; }", {std::chrono::seconds(1), 256ULL << 20},
         "libsass did not finish within 1 second and was stopped"},
        // Doubles a text until the address space runs out (the time limit is never reached).
        {"$s: \"xxxxxxxx\"; @for $i from 1 through 40 { $s: $s + $s; } a { b: str-length($s); }",
         {std::chrono::minutes(5), 128ULL << 20}, "libsass went past its memory limit of 128 MB and was stopped"},
    };
    for (const auto& c : cases) {
        // 256ULL << 20 is 256 MB and 128ULL << 20 is 128 MB; doubling eight characters 40 times
        // asks for 8 × 2^40 bytes, far past 128 MB, so only the memory limit can end the second
        // case.
        const LibSassLimits limits = c.limits;
        writeFile(source, c.scss);
        auto result = LibSassEngine(limits).compile(source.string(), false, {{"sourceMap", true}}, css.string(), work);
        EXPECT_EQ(result.exception, c.exception) << c.scss;
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(cssFolder().empty()) << c.scss;

        // The same limits then compile a plain source, showing that a stopped compile leaves the
        // next one unaffected.
        writeFile(source, "a { color: red; }\n");
        EXPECT_EQ(LibSassEngine(limits).compile(source.string(), false, {{"outputStyle", "compressed"}}, css.string(), work).output,
                  "a{color:red}\n");
    }
}
