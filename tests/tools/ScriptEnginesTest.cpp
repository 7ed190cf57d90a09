// The script, minify, lint and encode engines on the fake Node: their argument vectors, what
// reaches the child (environment, standard input) and their result rules.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EngineTestSupport.h"
#include "platform/ToolResources.h"
#include "tools/BaseSixtyFourEngine.h"
#include "tools/CleanCssEngine.h"
#include "tools/CoffeeEngine.h"
#include "tools/FtpEngine.h"
#include "tools/JSLintEngine.h"
#include "tools/JSONLintEngine.h"
#include "tools/LessEngine.h"
#include "tools/NodeSassEngine.h"
#include "tools/PrefixerEngine.h"
#include "tools/StylusEngine.h"
#include "tools/SvgEngine.h"
#include "tools/ToolRun.h"
#include "tools/UglifyEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Args = std::vector<std::string>;

// Adds a helper to the fake-Node fixture that writes a file into the work folder and returns its
// full path, so a case can build its input inline.
class ScriptEngines : public FakeNodeTest {
protected:
    std::string script(const std::string& name, const std::string& text) {
        writeFile(work / name, text);
        return (work / name).string();
    }
};

}  // namespace

TEST_F(ScriptEngines, UglifyRunsNothingForABlankOrMissingFile) {
    // A whitespace-only file, an empty file and an absent file all take the same path: the engine
    // answers a single space and starts no minifier.
    for (const std::string& path : {script("blank.js", "  \n\t\n"), script("empty.js", ""), (work / "missing.js").string()}) {
        UglifyEngine engine;
        CompileResult result = engine.uglify(path);
        EXPECT_EQ(result.output, " ") << path;
        EXPECT_EQ(result.exception, "");
        EXPECT_FALSE(ran()) << path;
    }
}

TEST_F(ScriptEngines, UglifyHidesEveryFailureBehindItsFixedText) {
    const std::string file = script("a.js", "var a = 1;\n");
    const std::string uglifyjs = (nodebin / "node_modules/uglify-js/bin/uglifyjs").string();
    struct Case {
        std::string out, err;
        bool fails;
    } cases[] = {
        {"var a=1;", "WARN: x", true},  // a warning beside good output
        {"", "", true},                 // nothing at all
        {"\n", "", true},               // a script of comments alone minifies to a line break
        {"", "Parse error at a.js:1,4\n", true},
        {"var a=1;", "\n\n", false},    // line breaks alone are no message
        {"var a=1;", "", false},
    };
    // The vector is the same in every case; only the canned streams differ. The table shows the
    // rule: any standard-error text other than line breaks fails, and so does output that is empty
    // or only a line break.
    for (const auto& c : cases) {
        answer(c.out, c.err);
        UglifyEngine engine;
        CompileResult result = engine.uglify(file);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(args(), (Args{uglifyjs, file, "-c", "-m", "--comments", "/!|@license|@preserve/"}));
        // A failure keeps the file's path and drops any output, even the usable output of the
        // warning case.
        if (c.fails) {
            EXPECT_EQ(result.exception, kMinifyFailed);
            EXPECT_EQ(result.filePath, file);
            EXPECT_EQ(result.output, "");
        } else {
            EXPECT_EQ(result.exception, "");
            EXPECT_EQ(result.output, c.out);
            EXPECT_EQ(result.filePath, "");
        }
    }
    // A Node that cannot start is a failure like any other.
    ::setenv("VANTREL_NODE", "/nonexistent/node", 1);
    UglifyEngine live;
    CompileResult result = live.uglifyLiveReload(file);
    EXPECT_TRUE(live.liveReloadScript);
    EXPECT_EQ(result.exception, kMinifyFailed);
    EXPECT_EQ(result.filePath, file);
}

// A minifier ended at the tool time limit names the limit: the script is not at fault.
TEST_F(ScriptEngines, UglifyStoppedAtTheTimeLimitNamesIt) {
    const std::string file = script("a.js", "var a = 1;\n");
    // The limit is set low and FAKE_NODE_SLEEP makes the fake Node wait, so the run is cut off.
    // The message repeats the limit's value, 300, taken from the variable.
    ScopedEnvironment env{{"VANTREL_TOOL_TIME_LIMIT_MS", "300"}, {"FAKE_NODE_SLEEP", "30"}};
    CompileResult result = UglifyEngine().uglify(file);
    EXPECT_EQ(result.exception, "uglifyjs did not finish within 300 milliseconds and was stopped");
    EXPECT_EQ(result.filePath, file);
    EXPECT_EQ(result.output, "");
}

// Text in another encoding is never given to a tool that would turn its letters into U+FFFD:
// every engine that reads a file as UTF-8 refuses it in the one wording, and runs nothing. UTF-8
// with its byte-order mark is UTF-8.
TEST_F(ScriptEngines, EveryEngineRefusesTextThatIsNotUtf8) {
    // Every engine gets the same canned answer, so for the byte-order-mark file a recorded run is
    // all the check needs.
    answer("a{}", "");
    using Engine = std::function<CompileResult(const std::string&)>;
    // Each entry pairs the tool name used in the refusal wording with a call that runs one engine
    // on a path. The name also becomes the file's extension, so every engine gets its own files.
    const std::pair<const char*, Engine> engines[] = {
        {"lessc", [](const std::string& f) { return LessEngine().transformFileToCssString(f, false, f + ".css", false, "/"); }},
        {"stylus", [](const std::string& f) { return StylusEngine().transformFileToCssString(f, false); }},
        {"coffee", [](const std::string& f) { return CoffeeEngine().transformFileToJsString(f, false); }},
        {"sass", [](const std::string& f) { return NodeSassEngine().compile(f, {}, false); }},
        {"cleancss", [](const std::string& f) { return CleanCssEngine().compress(f); }},
        {"uglifyjs", [](const std::string& f) { return UglifyEngine().uglify(f); }},
        {"autoprefixer", [](const std::string& f) { return PrefixerEngine().prefix("last 2 versions", f, "/", "false"); }},
        {"svgo", [](const std::string& f) { return SvgEngine().encode(f); }},
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;  // after the file name and before ": <tool> reads UTF-8 only ..."
    } files[] = {
        {"latin1", "a {\n  content: \"caf\xE9\";\n}\n", " is not UTF-8 text (byte 0xE9 on line 2: Latin-1 or another 8-bit encoding)"},
        {"utf16le", std::string("\xFF\xFE" "a\0{\0}\0", 8), " is UTF-16 LE text, not UTF-8"},
        {"utf16be", std::string("\xFE\xFF" "\0a\0{\0}", 8), " is UTF-16 BE text, not UTF-8"},
        {"bom", "\xEF\xBB\xBF" "a { content: \"caf\xC3\xA9\"; }\n", nullptr},
        {"bad after bom", "\xEF\xBB\xBF" "a\xC3", " is not UTF-8 text (byte 0xC3 on line 1: Latin-1 or another 8-bit encoding)"},
    };
    // Every engine meets every file: eight engines times five files gives forty calls, and the
    // four refusing files must start no process.
    for (const auto& [tool, compile] : engines) {
        for (const auto& f : files) {
            // The file is named like latin1.lessc, and the refusal wording begins with that bare
            // name, not the full path.
            const std::string path = script(std::string(f.name) + "." + tool, f.bytes);
            // The argv record left by the previous call is removed first, so any record found
            // afterwards can only come from this call.
            fs::remove(log / "argv");
            CompileResult result = compile(path);
            if (!f.refusal) {
                EXPECT_TRUE(ran()) << tool << " " << f.name << ": UTF-8 with its mark runs";
                continue;
            }
            EXPECT_EQ(result.exception, std::string(f.name) + "." + tool + f.refusal + ": " + tool +
                                            " reads UTF-8 only and was not run. Save the file as UTF-8.")
                << tool << " " << f.name;
            EXPECT_EQ(result.filePath, path) << tool << " " << f.name;
            EXPECT_EQ(result.output, "") << tool << " " << f.name;
            EXPECT_FALSE(ran()) << tool << " " << f.name << ": nothing runs";
        }
    }
}

// Every engine's vector, and what every Node child gets: a quiet Node without the user's
// NODE_OPTIONS, and an empty standard input.
TEST_F(ScriptEngines, Vectors) {
    // The stylesheet carries the ?base64 marker, so the base64 engine has something to inline and
    // clean-css has real text to send on standard input.
    const std::string css = script("p/css/site.css", ".a{background:url(x.png?base64)}");
    const auto tool = [&](const char* rel) { return (nodebin / rel).string(); };
    // In the prefix rows the flag is lowercased ("True" becomes "true") and an empty string takes
    // the fifth place. The last element is the path with the root taken off its front once:
    // "/p/x/p/a.css" under "/p" gives "/x/a.css", and an empty root leaves "/p/a.css" whole. A
    // coffee path with a space stays one argument.
    struct Case {
        const char* name;
        std::function<void()> call;
        Args expected;
    } cases[] = {
        {"coffee", [] { CoffeeEngine().transformFileToJsString("/p/a b.coffee", false); },
         {tool("node_modules/coffee-script/bin/coffee"), "-c", "-p", "/p/a b.coffee"}},
        {"coffee bare", [] { CoffeeEngine().transformFileToJsString("/p/a.coffee", true); },
         {tool("node_modules/coffee-script/bin/coffee"), "-b", "-c", "-p", "/p/a.coffee"}},
        // The stylesheet's text, not its name: clean-css misreads a name with quotes or brackets.
        {"cleancss", [&] { CleanCssEngine().compress(css); },
         {tool("node_modules/clean-css-cli/bin/cleancss"), "--inline", "none"}},
        {"jsonlint", [] { JSONLintEngine().parse("/p/models/a.json"); }, {tool("vantrel-jsonlint.js"), "/p/models/a.json"}},
        {"jsonlint, many files", [] { JSONLintEngine().parseAll({"/p/models/a.json", "/p/b c.json"}); },
         {tool("vantrel-jsonlint.js"), "--each", "/p/models/a.json", "/p/b c.json"}},
        {"prefix", [] { PrefixerEngine().prefix("last 2 versions,ie 8", "/p/css/site.css", "/p", "True"); },
         {tool("vantrel-autoprefixer.js"), "last 2 versions,ie 8", "/p/css/site.css", "true", "", "/css/site.css"}},
        {"prefix, root text twice", [] { PrefixerEngine().prefix("ie 8", "/p/x/p/a.css", "/p", "FALSE"); },
         {tool("vantrel-autoprefixer.js"), "ie 8", "/p/x/p/a.css", "false", "", "/x/a.css"}},
        {"prefix, empty root", [] { PrefixerEngine().prefix("ie 8", "/p/a.css", "", "false"); },
         {tool("vantrel-autoprefixer.js"), "ie 8", "/p/a.css", "false", "", "/p/a.css"}},
        {"base64", [&] { BaseSixtyFourEngine().encode(css, "/p root"); }, {tool("vantrel-base64.js"), css, "/p root"}},
        {"svgo", [] { SvgEngine().encode("/p/img/logo.svg"); },
         {tool("node_modules/svgo/bin/svgo.js"), "/p/img/logo.svg", "-o", "-", "--config", tool("vantrel-svgo.config.mjs")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole log folder is cleared per case, so the argv, environment and stdin records
        // read below belong to this call alone.
        fs::remove_all(log);
        c.call();
        EXPECT_EQ(args(), c.expected);
        auto environment = recordedEnvironment(log);
        // Every Node child gets NODE_NO_WARNINGS set to 1 and no NODE_OPTIONS at all. Only
        // clean-css gets the stylesheet's text on standard input; every other child gets an empty
        // one.
        EXPECT_EQ(environment["NODE_NO_WARNINGS"], "1");
        EXPECT_EQ(environment.count("NODE_OPTIONS"), 0u);
        EXPECT_EQ(readFile(log / "stdin"), std::string(c.name) == "cleancss" ? readFile(css) : "");
    }
}

TEST_F(ScriptEngines, LintingPutsTheToolAtTheFrontOfTheCallersList) {
    Args list{"/p/a b.js"};
    answer("a b.js: line 1, col 6, Missing semicolon.\n", "");
    JSLintEngine engine;
    // lintFiles takes the list by reference and puts the jshint path at its front. Afterwards the
    // caller's list is the full argument vector, equal to what was recorded, and engine.function
    // holds the same path.
    CompileResult result = engine.lintFiles(list);
    const std::string jshint = (nodebin / "node_modules/jshint/bin/jshint").string();
    EXPECT_EQ(list, (Args{jshint, "/p/a b.js"}));
    EXPECT_EQ(args(), list);
    EXPECT_EQ(engine.function, jshint);
    // jshint's report comes back as output with an empty file path, though it describes a problem
    // in the file.
    EXPECT_EQ(result.output, "a b.js: line 1, col 6, Missing semicolon.\n");
    EXPECT_EQ(result.filePath, "");
}

TEST_F(ScriptEngines, ResultRules) {
    // The ?base64 marker is in the text so that the base64 cases get as far as a run.
    const std::string css = script("site.css", "url(a.png?base64)");
    // clean-css runs in the stylesheet's folder, which must exist.
    const std::string plain = script("a.css", ".a{c olor:red}");
    // From the table: clean-css, jsonlint, autoprefixer and base64 join multi-line messages by
    // dropping the line breaks, so "Cannot write\nx\n" becomes "Cannot writex". Coffee, svgo and
    // ftp keep the text as printed. clean-css keeps only what starts at the first non-WARNING
    // line, and warnings alone are no failure. jsonlint reads its report from standard output and
    // ignores standard error when output is present.
    struct Case {
        const char* name;
        std::string out, err;
        std::function<CompileResult()> call;
        std::string exception, output, filePath;
    } cases[] = {
        {"coffee error", "", "/p/a.coffee:1:5: error: missing )\nx = (\n",
         [] { return CoffeeEngine().transformFileToJsString("/p/a.coffee", false); },
         "/p/a.coffee:1:5: error: missing )\nx = (\n", "", "/p/a.coffee"},
        {"coffee output not UTF-8", "var s = '\xE9';", "", [] { return CoffeeEngine().transformFileToJsString("/p/a.coffee", true); },
         kOutputNotUtf8, "", "/p/a.coffee"},
        {"coffee", "var x;\n", "", [] { return CoffeeEngine().transformFileToJsString("/p/a.coffee", true); }, "", "var x;\n", ""},
        {"cleancss repairs", ".a{color:red}", "WARNING: Invalid property name 'c olor' at a.css:1:16. Ignoring.\n",
         [&] { return CleanCssEngine().compress(plain); }, "", ".a{color:red}", plain},
        {"cleancss failure", "", "WARNING: first\nTypeError: x\n    at y\n",
         [&] { return CleanCssEngine().compress(plain); }, "TypeError: x    at y", "", plain},
        {"cleancss in a folder that is gone", ".a{}", "", [] { return CleanCssEngine().compress("/nonexistent/a.css"); },
         "a.css could not be read: No such file or directory", "", "/nonexistent/a.css"},
        {"jsonlint report", "Parse error on line 1:\n{\n^\n", "ignored",
         [] { return JSONLintEngine().parse("/p/a.json"); }, "Parse error on line 1:{^", "", "/p/a.json"},
        {"jsonlint valid", "", "", [] { return JSONLintEngine().parse("/p/a.json"); }, "", "", ""},
        {"jsonlint could not check", "", "jsonlint could not be loaded: x\n",
         [] { return JSONLintEngine().parse("/p/a.json"); }, "jsonlint could not be loaded: x", "", "/p/a.json"},
        {"prefix", "a{display:-ms-flexbox}", "", [] { return PrefixerEngine().prefix("ie 10", "/p/a.css", "/p", "false"); },
         "", "a{display:-ms-flexbox}", ""},
        {"prefix, nothing at all", "", "", [] { return PrefixerEngine().prefix("ie 10", "/p/a.css", "/p", "false"); }, "", "", ""},
        {"prefix error", "", "css/a.css:1:1: Unclosed\nblock\n",
         [] { return PrefixerEngine().prefix("ie 10", "/p/css/a.css", "/p/", "false"); }, "css/a.css:1:1: Unclosedblock", "", ""},
        {"base64", "true\n", "", [&] { return BaseSixtyFourEngine().encode(css, "/p"); }, "", "true", ""},
        {"base64 silent", "", "", [&] { return BaseSixtyFourEngine().encode(css, "/p"); }, "", "", ""},
        {"base64 error", "", "Cannot write\nx\n", [&] { return BaseSixtyFourEngine().encode(css, "/p"); }, "Cannot writex", "", ""},
        {"svgo", "<svg/>", "", [] { return SvgEngine().encode("/p/logo.svg"); }, "", "<svg/>", ""},
        {"svgo error", "", "SvgoParserError: logo.svg:1:14: Unexpected close tag\n",
         [] { return SvgEngine().encode("/p/logo.svg"); }, "SvgoParserError: logo.svg:1:14: Unexpected close tag\n", "", ""},
        {"ftp error", "", "Login failed: 530 Bad login\n",
         [] { return FtpEngine().start("/p", "/", "h", "21", "u", "pw", "", "false", ""); }, "Login failed: 530 Bad login\n", "", ""},
    };
    // Which results carry a file path also differs by engine. Coffee, clean-css and jsonlint
    // failures keep the path, and clean-css keeps it even on success. Prefix, base64, svgo and ftp
    // errors leave it empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.out, c.err);
        CompileResult result = c.call();
        EXPECT_EQ(result.exception, c.exception);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.filePath, c.filePath);
    }
}

// The many-file form: each record its file's result, in order; a file without one is no pass.
TEST_F(ScriptEngines, JsonLintOfManyFilesReadsOneRecordPerFile) {
    // An empty list gives no results and starts no process.
    EXPECT_TRUE(JSONLintEngine().parseAll({}).empty());
    EXPECT_FALSE(ran());  // no run for no files

    const std::vector<std::string> files{"/p/a.json", "/p/b.json", "/p/c.json"};
    // Every record names /p/x.json rather than the file it answers for, yet the results still land
    // on a, b and c. Records are matched to files by position, and the file field must only be
    // present.
    const std::string valid = R"({"file":"/p/x.json","report":""})" "\n";
    const std::string report = R"({"file":"/p/x.json","report":"Parse error on line 1:\n{\n^"})" "\n";
    // From the table: records past the last file are ignored. A file with no record takes the
    // standard-error text, or kNoJsonLintReport when that is empty. A line that is no record, or a
    // record without a file field, ends the reading, so the files from there on get no pass. A
    // last record without its line break counts as absent.
    struct Case {
        const char* name;
        std::string out, err;
        std::vector<std::string> exceptions;
    } cases[] = {
        {"every file reported", valid + report + valid, "ignored", {"", "Parse error on line 1:{^", ""}},
        {"records past the last file", valid + valid + valid + report, "", {"", "", ""}},
        {"the check could not run", "", "jsonlint could not be loaded: x\n",
         {"jsonlint could not be loaded: x", "jsonlint could not be loaded: x", "jsonlint could not be loaded: x"}},
        {"stopped after one file", valid, "vantrel-jsonlint.js: boom\n",
         {"", "vantrel-jsonlint.js: boom", "vantrel-jsonlint.js: boom"}},
        {"silent after one file", valid, "", {"", kNoJsonLintReport, kNoJsonLintReport}},
        {"a line that is no record", valid + "Parse error on line 1:\n" + valid, "",
         {"", kNoJsonLintReport, kNoJsonLintReport}},
        {"a record without its file", valid + R"({"report":""})" "\n" + valid, "",
         {"", kNoJsonLintReport, kNoJsonLintReport}},
        {"a record cut off", valid + valid + R"({"file":"/p/x.json","report":""})", "",
         {"", "", kNoJsonLintReport}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.out, c.err);
        const auto results = JSONLintEngine().parseAll(files);
        // ASSERT rather than EXPECT, because the loop below indexes results by file position.
        ASSERT_EQ(results.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(results[i].exception, c.exceptions[i]) << i;
            // A passing file has an empty path, and any failure carries its own file's path.
            EXPECT_EQ(results[i].filePath, c.exceptions[i].empty() ? "" : files[i]) << i;
            EXPECT_EQ(results[i].output, "") << i;
        }
    }

    // A run that dies keeps the records it printed; Node that cannot start fails every file.
    writeProgram(work / "dies", "#!/bin/sh\nprintf '%s\\n' '" + valid.substr(0, valid.size() - 1) + "'\nkill -9 $$\n");
    ::setenv("VANTREL_NODE", (work / "dies").c_str(), 1);
    auto died = JSONLintEngine().parseAll(files);
    EXPECT_EQ(died[0].exception, "");
    EXPECT_EQ(died[1].exception, "vantrel-jsonlint.js was terminated by signal 9");
    EXPECT_EQ(died[2].exception, "vantrel-jsonlint.js was terminated by signal 9");
    ::setenv("VANTREL_NODE", "/nonexistent/node", 1);
    // With a Node that does not exist, every file fails with a message naming that path, and each
    // result keeps its own file's path.
    const auto unstarted = JSONLintEngine().parseAll(files);
    ASSERT_EQ(unstarted.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_NE(unstarted[i].exception.find("/nonexistent/node"), std::string::npos) << unstarted[i].exception;
        EXPECT_EQ(unstarted[i].filePath, files[i]);
    }
}

TEST_F(ScriptEngines, AStylesheetWithoutTheInliningMarkerStartsNoProcess) {
    // Only the lower-case ?base64 marker leads to a run. A plain url(), an empty file and the
    // upper-case ?BASE64 all answer "false" with no process.
    for (const std::string& text : {std::string(".a{background:url(a.png)}"), std::string(""),
                                    std::string(".a{background:url(a.png?BASE64)}")}) {
        CompileResult result = BaseSixtyFourEngine().encode(script("plain.css", text), "/p");
        EXPECT_EQ(result.output, "false");
        EXPECT_EQ(result.exception, "");
        EXPECT_FALSE(ran()) << text;
    }
}

TEST_F(ScriptEngines, FtpPasswordGoesOnlyToStandardInput) {
    answer("{\"processed\":0,\"skipped\":0}\n", "");
    FtpEngine engine;
    CompileResult result =
        engine.start("/p/converted-html", "site", "127.0.0.1", "21", "u", "s3cret", "node_modules", "false", "/p");
    // The password is the one value missing from the vector, and the remote folder "site" arrives
    // as "site/".
    EXPECT_EQ(args(), (Args{(nodebin / "vantrel-ftp.js").string(), "/p/converted-html", "site/", "127.0.0.1", "21", "u",
                            "node_modules", "false", "/p"}));
    // The password reaches the child only as a line on standard input. The loops below check that
    // neither the arguments nor the recorded environment contain it.
    EXPECT_EQ(readFile(log / "stdin"), "s3cret\n");
    for (const auto& argument : args()) EXPECT_EQ(argument.find("s3cret"), std::string::npos) << argument;
    for (const auto& [name, value] : recordedEnvironment(log)) EXPECT_EQ(value.find("s3cret"), std::string::npos) << name;
    EXPECT_EQ(result.output, "{\"processed\":0,\"skipped\":0}\n");
    EXPECT_EQ(result.filePath, "");

    // Missing values keep their places.
    FtpEngine().start("", "", "", "", "", "", "", "", "");
    EXPECT_EQ(args(), (Args{(nodebin / "vantrel-ftp.js").string(), "", "/", "", "", "", "", "", ""}));
    EXPECT_EQ(readFile(log / "stdin"), "\n");
}

// Leading slashes are removed and one trailing slash is added: "/site" gives "site/" and "a/b"
// gives "a/b/". A folder that ends up empty, as from "", "/" or "//", becomes "/".
TEST(FtpEngine, RemoteFolderNormalisation) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"/", "/"}, {"/site/", "site/"}, {"", "/"}, {"site", "site/"}, {"/site", "site/"}, {"a/b", "a/b/"}, {"//", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FtpEngine::remoteFolder(c.in), c.out) << c.in;
}
