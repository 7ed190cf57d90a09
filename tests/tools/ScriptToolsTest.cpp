// The script, minify, lint and encode engines over the real Node tools installed in
// resources/nodebin (scripts/install-deps.sh) and the machine's Node.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "EngineTestSupport.h"
#include "core/Json.h"
#include "platform/ToolResources.h"
#include "tools/BaseSixtyFourEngine.h"
#include "tools/CleanCssEngine.h"
#include "tools/CoffeeEngine.h"
#include "tools/FtpEngine.h"
#include "tools/JSLintEngine.h"
#include "tools/JSONLintEngine.h"
#include "tools/PrefixerEngine.h"
#include "tools/SvgEngine.h"
#include "tools/UglifyEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Fixture for runs against the real Node tools in resources/nodebin. SetUp ends the test before
// its body unless uglify-js is installed there. It then makes a work folder and clears
// VANTREL_NODE and NODE_OPTIONS for the test's length, so the engines use the machine's Node
// without the user's options.
class ScriptTools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(ToolResources::folder("nodebin") / "node_modules" / "uglify-js"))
            << "run scripts/install-deps.sh";
        work = makeWorkFolder();
        env.reset(new ScopedEnvironment{{"VANTREL_NODE", std::nullopt}, {"NODE_OPTIONS", std::nullopt}});
    }
    void TearDown() override {
        // The ScopedEnvironment is ended before the work folder is deleted; a fresh one is made
        // for each test in SetUp.
        env.reset();
        fs::remove_all(work);
    }
    // Writes text to a path relative to the work folder and returns the full path, for engines
    // that take absolute paths.
    std::string file(const std::string& rel, const std::string& text) {
        writeFile(work / rel, text);
        return (work / rel).string();
    }

    fs::path work;
    std::unique_ptr<ScopedEnvironment> env;
};

// Used to check that a failure message was made one line with no terminal escape codes in it.
bool hasLineBreakOrEscape(const std::string& text) {
    return text.find('\n') != std::string::npos || text.find('\x1b') != std::string::npos;
}

// The length leaves out the array's last byte, so a literal's closing null is not counted among
// the image bytes.
const std::string kDotPng(kDotPngBytes, sizeof kDotPngBytes - 1);

}  // namespace

TEST_F(ScriptTools, UglifyKeepsLicenceCommentsAndFailsOnBadScripts) {
    CompileResult good = UglifyEngine().uglify(
        file("lib.js", "/*! Lib v1 | MIT */\n// plain\nfunction add(first, second) { return first + second; }\nwindow.add = add;\n"));
    EXPECT_EQ(good.exception, "");
    EXPECT_NE(good.output.find("/*! Lib v1 | MIT */"), std::string::npos) << good.output;
    EXPECT_EQ(good.output.find("plain"), std::string::npos) << good.output;
    EXPECT_EQ(good.output.find("second"), std::string::npos) << "names are mangled: " << good.output;

    // Not UTF-8 ("Café crème" in Latin-1): refused, and no tool runs.
    CompileResult latin = UglifyEngine().uglify(file("latin.js", "var s = 'Caf\xe9 cr\xe8me';\n"));
    EXPECT_NE(latin.exception.find("latin.js is not UTF-8 text (byte 0xE9 on line 1"), std::string::npos) << latin.exception;
    EXPECT_EQ(latin.output, "");
    // A whitespace-only file answers kBlankMinified, the same text the blank-file path gives.
    EXPECT_EQ(UglifyEngine().uglify(file("blank.js", " \n\t\n")).output, kBlankMinified);

    // "var = ;" is a syntax error, and the engine turns whatever uglify says about it into the
    // fixed kMinifyFailed text with the file's path.
    const std::string bad = file("bad.js", "var = ;\n");
    CompileResult failed = UglifyEngine().uglify(bad);
    EXPECT_EQ(failed.exception, kMinifyFailed);
    EXPECT_EQ(failed.filePath, bad);
}

TEST_F(ScriptTools, CleanCssKeepsImportsAsWrittenAndDropsRepairs) {
    // The test program's own working folder is not the stylesheet's.
    const auto before = fs::current_path();
    // The working folder is moved to "/" so that a clean-css run resolving paths against the test
    // program's own folder would fail. It is put back right after the last run, before that run's
    // checks.
    fs::current_path("/");
    // The @import keeps its place and loses only its quotes, so it is not inlined. "#ff0000"
    // becomes "red" and four zero margins become one 0. A rule with a broken property name is
    // dropped, its warning ignored.
    struct Case {
        std::string css, output;
    } cases[] = {
        {"@import url(\"other.css\");.a{color:#ff0000;margin:0px 0px 0px 0px}", "@import url(other.css);.a{color:red;margin:0}"},
        {".a{color:red}.b{c olor:1}", ".a{color:red}"},
        // A repair whose warning quotes characters across lines is no failure either.
        {".a { color: red;\n .b {\n", ".a{color:red}"},
    };
    for (const auto& c : cases) {
        // Every case writes the same path, so each run reads the text just written. filePath holds
        // the stylesheet even on success.
        const std::string path = file("css/site.css", c.css);
        CompileResult result = CleanCssEngine().compress(path);
        EXPECT_EQ(result.exception, "") << c.css;
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.filePath, path);
    }
    const std::string broken = file("css/broken.css", ".a{color:red\n.b{");
    CompileResult failed = CleanCssEngine().compress(broken);
    fs::current_path(before);
    EXPECT_FALSE(failed.exception.empty());
    // Whatever clean-css printed for the broken file, the message is one line with no escape
    // codes.
    EXPECT_FALSE(hasLineBreakOrEscape(failed.exception)) << failed.exception;
    EXPECT_EQ(failed.filePath, broken);
}

TEST_F(ScriptTools, CoffeeScript) {
    const std::string source = file("a.coffee", "x = 1\n");
    CompileResult wrapped = CoffeeEngine().transformFileToJsString(source, false);
    CompileResult bare = CoffeeEngine().transformFileToJsString(source, true);
    // Without bare the output is wrapped in a function; with bare the assignment stands at top
    // level.
    EXPECT_NE(wrapped.output.find("(function() {"), std::string::npos) << wrapped.output;
    EXPECT_EQ(bare.output.find("(function() {"), std::string::npos) << bare.output;
    EXPECT_NE(bare.output.find("x = 1;"), std::string::npos) << bare.output;

    const std::string broken = file("b.coffee", "x = (\n");
    CompileResult failed = CoffeeEngine().transformFileToJsString(broken, false);
    // rfind with position 0 tests that the message begins with the path, line, column and reason;
    // further lines may follow.
    EXPECT_EQ(failed.exception.rfind(broken + ":1:5: error: missing )", 0), 0u) << failed.exception;
    EXPECT_EQ(failed.filePath, broken);

    const std::string missing = (work / "none.coffee").string();
    // For a missing file the message starts with "File not found: " and the path.
    EXPECT_EQ(CoffeeEngine().transformFileToJsString(missing, false).exception.rfind("File not found: " + missing, 0), 0u);
}

TEST_F(ScriptTools, JsHintWithItsDefaultsAndAProjectsSettings) {
    const std::string script = file("js/a.js", "a = 1\n");
    std::vector<std::string> list{script};
    CompileResult report = JSLintEngine().lintFiles(list);
    // lintFiles has put jshint's path in front of the caller's one script, so the list now has two
    // entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (ToolResources::folder("nodebin") / "node_modules/jshint/bin/jshint").string());
    EXPECT_EQ(list[1], script);
    EXPECT_NE(report.output.find("line 1, col 6, Missing semicolon."), std::string::npos) << report.output;

    // A .jshintrc with asi set, placed in the work folder above js/a.js, silences the semicolon
    // warning, so the project's settings are found and used.
    file(".jshintrc", "{\"asi\": true}");
    std::vector<std::string> again{script};
    EXPECT_EQ(JSLintEngine().lintFiles(again).output.find("Missing semicolon"), std::string::npos);

    std::vector<std::string> missing{(work / "none.js").string()};
    CompileResult failed = JSLintEngine().lintFiles(missing);
    // Index 1 is the missing file, since lintFiles put jshint at index 0. The error text must
    // carry no escape codes.
    EXPECT_NE(failed.exception.find("Can't open " + missing[1]), std::string::npos) << failed.exception;
    EXPECT_EQ(failed.exception.find('\x1b'), std::string::npos);
}

TEST_F(ScriptTools, JsonLint) {
    struct Case {
        std::string text, start;
    } cases[] = {
        {"{\n \"a\": 1,\n \"b\": \n}", "Parse error on line 3:"},
        {"", "Parse error on line 1:"},
        {"{\"a\": [1, 2}", "Parse error on line 1:"},
        {"{\"a\": [1, 2], \"b\": {\"c\": null}}", ""},
    };
    for (const auto& c : cases) {
        const std::string path = file("a.json", c.text);
        CompileResult result = JSONLintEngine().parse(path);
        EXPECT_EQ(result.exception.rfind(c.start, 0), 0u) << c.text << " gave " << result.exception;
        EXPECT_EQ(result.exception.empty(), c.start.empty()) << c.text;
        EXPECT_EQ(result.exception.find('\n'), std::string::npos);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.filePath, c.start.empty() ? "" : path);
    }
    const std::string missing = (work / "none.json").string();
    // A missing file gets a fixed wording with the full path rather than a parse report.
    EXPECT_EQ(JSONLintEngine().parse(missing).exception, "Cannot read " + missing + ": no such file or directory");
}

// The many-file form gives every file what the one-file form gives it, whatever its name or its
// report, in one run.
TEST_F(ScriptTools, JsonLintOfManyFilesInOneRunMatchesOneFileAtATime) {
    // A folder named folder.json exists so that reading it as a file fails for a reason other than
    // its absence.
    fs::create_directories(work / "folder.json");
    const std::vector<std::string> files{
        file("valid.json", "{\"a\": [1, 2], \"b\": {\"c\": null}}"),
        file("two words.json", "{\n \"a\": 1,\n \"b\": \n}"),  // a report of several lines
        file("empty.json", ""),
        (work / "none.json").string(),                      // missing
        (work / "folder.json").string(),                    // cannot be read as a file
        file("line\nbreak.json", "[1, 2"),                  // a line break in the name
        file("quote\"\\ \xC3\xA9.json", "{}"),              // a quote, a backslash, a letter
        (work / "odd\xE9.json").string(),                   // a name that is not UTF-8 (missing)
        file("valid again.json", "[]"),                     // valid after failures
    };
    // One run covers all nine files. Each result is then compared with a one-file run of the same
    // path, and the exception and path must match exactly.
    const std::vector<CompileResult> all = JSONLintEngine().parseAll(files);
    ASSERT_EQ(all.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const CompileResult one = JSONLintEngine().parse(files[i]);
        EXPECT_EQ(all[i].exception, one.exception);
        EXPECT_EQ(all[i].filePath, one.filePath);
        EXPECT_EQ(all[i].output, "");
    }
    const auto failed = [&](size_t i) { return !all[i].exception.empty(); };
    EXPECT_FALSE(failed(0));
    EXPECT_EQ(all[1].exception.rfind("Parse error on line 3:", 0), 0u) << all[1].exception;
    EXPECT_TRUE(failed(2));
    // A missing file keeps its full wording; the folder's wording only has to start with "Cannot
    // read" and the path, since the reason after it is not fixed here.
    EXPECT_EQ(all[3].exception, "Cannot read " + files[3] + ": no such file or directory");
    EXPECT_EQ(all[4].exception.rfind("Cannot read " + files[4] + ": ", 0), 0u) << all[4].exception;
    EXPECT_TRUE(failed(5));
    EXPECT_FALSE(failed(6));
    EXPECT_TRUE(failed(7));
    EXPECT_FALSE(failed(8));
}

TEST_F(ScriptTools, PrefixerOutputsAndErrors) {
    // The root ends in a slash, so error positions are given relative to it, as
    // "css/site.css:1:1".
    const std::string root = work.string() + "/";
    const std::string css = file("css/site.css", "a{display:flex}\n.b{background:linear-gradient(top, red, blue)}\n");
    // The ie 10 entry in the query is what brings the -ms-flexbox prefix into the output.
    CompileResult prefixed = PrefixerEngine().prefix("last 2 versions,ie 10", css, root, "false");
    EXPECT_EQ(prefixed.exception, "");
    EXPECT_NE(prefixed.output.find("display:-ms-flexbox"), std::string::npos) << prefixed.output;

    // A misspelt browser query fails, and the message quotes the query as given.
    CompileResult query = PrefixerEngine().prefix("last 2 versoins", css, root, "false");
    EXPECT_NE(query.exception.find("last 2 versoins"), std::string::npos) << query.exception;
    EXPECT_EQ(query.output, "");

    // The stylesheet is rewritten in place, so css still names it, now with an unclosed block.
    file("css/site.css", "a { color: red");
    EXPECT_EQ(PrefixerEngine().prefix("last 2 versions", css, root, "false").exception, "css/site.css:1:1: Unclosed block");

    // An empty stylesheet: nothing on either stream, nothing written.
    file("css/site.css", "");
    CompileResult empty = PrefixerEngine().prefix("last 2 versions", css, root, "true");
    EXPECT_EQ(empty.exception, "");
    EXPECT_EQ(empty.output, "");
    // With map work on, an empty stylesheet still leaves the file empty.
    EXPECT_EQ(readFile(css), "");
}

TEST_F(ScriptTools, PrefixerUpdatesOnlyTheMappingsOfAnAnnotatedMap) {
    const std::string root = work.string() + "/";
    // As Dart Sass writes them for ".a { display: flex; .b { color: $c; } }".
    const std::string scss = "$c: red;\n.a {\n  display: flex;\n  .b { color: $c; }\n}\n";
    // The stylesheet ends with an annotation naming site.css.map in its own folder, so with map
    // work on that file is the one updated.
    const std::string css = ".a {\n  display: flex;\n}\n.a .b {\n  color: red;\n}\n\n/*# sourceMappingURL=site.css.map */\n";
    const std::string map = "{\"version\":3,\"sourceRoot\":\"\",\"sources\":[\"site.scss\"],\"names\":[],"
                            "\"mappings\":\"AACA;EACE;;AACA;EAAK,OAHH\",\"file\":\"site.css\"}";
    file("css/site.scss", scss);
    const std::string input = file("css/site.css", css);
    const std::string mapPath = file("css/site.css.map", map);
    ::chmod(mapPath.c_str(), 0640);

    // "false": no map work, the annotation stays.
    CompileResult plain = PrefixerEngine().prefix("ie 10", input, root, "false");
    EXPECT_EQ(plain.exception, "");
    EXPECT_NE(plain.output.find("/*# sourceMappingURL=site.css.map */"), std::string::npos) << plain.output;
    EXPECT_EQ(readFile(mapPath), map);

    CompileResult mapped = PrefixerEngine().prefix("ie 10", input, root, "true");
    EXPECT_EQ(mapped.exception, "");
    EXPECT_NE(mapped.output.find("display: -ms-flexbox;"), std::string::npos) << mapped.output;
    EXPECT_NE(mapped.output.find("/*# sourceMappingURL=site.css.map */"), std::string::npos);
    auto before = json::parse(map);
    auto after = json::parse(readFile(mapPath));
    ASSERT_TRUE(before && after) << readFile(mapPath);
    // Parse both maps, confirm the mappings changed, then put the old mappings back; what remains
    // must be equal, so version, sources, names, file and sourceRoot are untouched.
    EXPECT_NE((*after.value)["mappings"], (*before.value)["mappings"]);
    (*after.value)["mappings"] = (*before.value)["mappings"];
    EXPECT_EQ(*after.value, *before.value) << "only the mappings change";
    struct stat st {};
    ::stat(mapPath.c_str(), &st);
    // The rewritten map keeps the mode it had before.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Three entries are expected: site.scss, site.css and site.css.map. A fourth would be a
    // temporary file left behind by the rewrite.
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "css"), fs::directory_iterator{}), 3) << "no temporary file left";

    // A map outside the project is not the stylesheet's to rewrite.
    const std::string outsideMap = file("outside.css.map", map);
    // The project root is work/p, and the annotation climbs two folders up to
    // work/outside.css.map, outside that root; the run succeeds and that map stays byte for byte.
    const std::string inner = file("p/css/site.css", "a{display:flex}\n/*# sourceMappingURL=../../outside.css.map */\n");
    EXPECT_EQ(PrefixerEngine().prefix("ie 10", inner, (work / "p").string() + "/", "true").exception, "");
    EXPECT_EQ(readFile(outsideMap), map);

    // A file that parses as a map but is a source, named directly or through a ".map" link, is
    // never rewritten: only a ".map" file is a map.
    const std::string brand = file("css/_brand.scss", map);
    // brand.css.map is a link to _brand.scss. Each annotation, the source by name and the .map
    // link, must leave _brand.scss unchanged, so the link's ".map" name alone is not enough.
    fs::create_symlink("_brand.scss", work / "css/brand.css.map");
    for (const char* annotation : {"_brand.scss", "brand.css.map"}) {
        const std::string named = file("css/named.css", std::string("a{display:flex}\n/*# sourceMappingURL=") +
                                                            annotation + " */\n");
        EXPECT_EQ(PrefixerEngine().prefix("ie 10", named, root, "true").exception, "") << annotation;
        EXPECT_EQ(readFile(brand), map) << annotation;
    }

    // No map file: none is made.
    const std::string lone = file("css/lone.css", "a{display:flex}\n/*# sourceMappingURL=lone.css.map */\n");
    EXPECT_EQ(PrefixerEngine().prefix("ie 10", lone, root, "true").exception, "");
    // The annotation names a map that does not exist; the run succeeds and no file is created at
    // that name.
    EXPECT_FALSE(fs::exists(work / "css/lone.css.map"));
}

TEST_F(ScriptTools, Base64InlinesOnlyOptedInImagesUnderTheRoot) {
    // The root is work/site. The stylesheet's rules try every case: relative and root-relative
    // paths, no marker, a file outside the root, a larger image, a text file, and a link from
    // inside the root to an image outside it.
    const std::string root = (work / "site").string();
    file("site/img/dot.png", kDotPng);
    // big.png is dot.png followed by 40 KiB of zero bytes, and the expected text below shows it
    // left as written.
    file("site/img/big.png", kDotPng + std::string(40 * 1024, '\0'));
    file("site/notes.txt", "notes");
    file("outside.png", kDotPng);
    fs::create_symlink(work / "outside.png", work / "site/img/link.png");
    const std::string css = file("site/css/site.css",
                                 ".a{background:url(../img/dot.png?base64)}\n"
                                 ".b{background:url( \"/img/dot.png?base64\" )}\n"
                                 ".c{background:url(../img/dot.png)}\n"
                                 ".d{background:url(../../outside.png?base64)}\n"
                                 ".e{background:url(../img/big.png?base64)}\n"
                                 ".f{background:url(../notes.txt?base64)}\n"
                                 ".g{background:url('../img/link.png?base64')}\n");
    ::chmod(css.c_str(), 0604);
    // "true" says at least one image was inlined. Only .a and .b change, .b keeping its spaces and
    // quotes around the new data URI. .b's "/img/dot.png" is found under the root, not the file
    // system's top.
    CompileResult first = BaseSixtyFourEngine().encode(css, root);
    EXPECT_EQ(first.exception, "");
    EXPECT_EQ(first.output, "true");
    const std::string uri = "data:image/png;base64," + base64(kDotPng);
    EXPECT_EQ(readFile(css), ".a{background:url(" + uri + ")}\n"
                             ".b{background:url( \"" + uri + "\" )}\n"
                             ".c{background:url(../img/dot.png)}\n"
                             ".d{background:url(../../outside.png?base64)}\n"
                             ".e{background:url(../img/big.png?base64)}\n"
                             ".f{background:url(../notes.txt?base64)}\n"
                             ".g{background:url('../img/link.png?base64')}\n");
    struct stat st {};
    ::stat(css.c_str(), &st);
    // The rewritten stylesheet keeps its 0604 mode.
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // Nothing left to inline: "false", the file untouched.
    const std::string bytes = readFile(css);
    const auto modified = fs::last_write_time(css);
    CompileResult second = BaseSixtyFourEngine().encode(css, root);
    EXPECT_EQ(second.output, "false");
    EXPECT_EQ(readFile(css), bytes);
    // The second run answers "false", and the same bytes and modification time show the file was
    // not written again.
    EXPECT_EQ(fs::last_write_time(css), modified);
}

TEST_F(ScriptTools, SvgoKeepsWhatPagesReferTo) {
    const std::string logo = file("logo.svg",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!-- Created with an editor -->\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
        "  xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "  xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"\n"
        "  inkscape:version=\"1.2\" sodipodi:docname=\"logo.svg\">\n"
        "  <title>Logo</title>\n"
        "  <metadata><rdf:RDF><dc:title>Logo</dc:title></rdf:RDF></metadata>\n"
        "  <sodipodi:namedview id=\"base\" pagecolor=\"#ffffff\"/>\n"
        "  <circle id=\"c1\" cx=\"50\" cy=\"50\" r=\"40\" fill=\"#ff0000\" class=\"\"/>\n"
        "</svg>\n");
    const std::string before = readFile(logo);
    CompileResult optimised = SvgEngine().encode(logo);
    // The optimised text comes back in the result's output.
    EXPECT_EQ(optimised.exception, "");
    // svgo hands the text back and leaves the file to the caller.
    EXPECT_EQ(readFile(logo), before);
    const std::string after = optimised.output;
    // The output is smaller and keeps the viewBox, title and id that pages can refer to, while the
    // editor's namespace attributes are removed.
    EXPECT_LT(after.size(), before.size());
    for (const char* kept : {"viewBox=\"0 0 100 100\"", "<title>Logo</title>", "id=\"c1\""})
        EXPECT_NE(after.find(kept), std::string::npos) << kept << " in " << after;
    EXPECT_EQ(after.find("inkscape"), std::string::npos) << after;

    const std::string sprite = file("sprite.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" style=\"display:none\">\n"
        "  <symbol id=\"icon-a\" viewBox=\"0 0 10 10\"><path d=\"M0 0h10v10H0z\"/></symbol>\n"
        "  <symbol id=\"icon-b\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"5\"/></symbol>\n"
        "</svg>\n");
    const CompileResult spriteResult = SvgEngine().encode(sprite);
    EXPECT_EQ(spriteResult.exception, "");
    const std::string symbols = spriteResult.output;
    // Both symbols keep their ids, viewBoxes and content exactly, even though the sprite itself is
    // hidden and nothing inside it refers to them.
    EXPECT_NE(symbols.find("<symbol id=\"icon-a\" viewBox=\"0 0 10 10\"><path d=\"M0 0h10v10H0z\"/></symbol>"), std::string::npos)
        << symbols;
    EXPECT_NE(symbols.find("<symbol id=\"icon-b\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"5\"/></symbol>"), std::string::npos);

    // What svgo cannot parse is refused with its reason, bytes that are not UTF-8 text before svgo
    // runs, and the file stays byte for byte.
    for (const auto& [bytes, reason] : {std::pair<std::string, std::string>{"<svg><g></svg>", "SvgoParserError"},
                                        {"not xml at all", "SvgoParserError"},
                                        {"\x89PNG\r\n\x1a\nxxxx", "bad.svg is not UTF-8 text (byte 0x89 on line 1"}}) {
        // Each malformed file gets a message containing its reason and no output, and its bytes
        // stay as written; the binary bytes are refused by the UTF-8 check before svgo runs.
        const std::string malformed = file("bad.svg", bytes);
        CompileResult failed = SvgEngine().encode(malformed);
        EXPECT_NE(failed.exception.find(reason), std::string::npos) << failed.exception;
        EXPECT_EQ(failed.output, "");
        EXPECT_EQ(readFile(malformed), bytes);
    }
}

// What the uploader refuses before it connects (the uploads themselves are tested against a
// real FTP server in tests/e2e).
TEST_F(ScriptTools, FtpRefusesMissingSettingsBeforeConnecting) {
    const std::string local = work.string();
    // The port must be digits only, from 1 to 65535: empty, 0, 65536 and "21x" all get the one
    // message. A missing local folder, host or username each has its own message, and a local
    // folder that does not exist is named in full.
    struct Case {
        std::string local, host, port, user, exception;
    } cases[] = {
        {"", "127.0.0.1", "21", "u", "Missing FTP setting: local folder\n"},
        {local, "", "21", "u", "Missing FTP setting: host\n"},
        {local, "127.0.0.1", "21", "", "Missing FTP setting: username\n"},
        {local, "127.0.0.1", "", "u", "FTP port must be a number from 1 to 65535\n"},
        {local, "127.0.0.1", "0", "u", "FTP port must be a number from 1 to 65535\n"},
        {local, "127.0.0.1", "65536", "u", "FTP port must be a number from 1 to 65535\n"},
        {local, "127.0.0.1", "21x", "u", "FTP port must be a number from 1 to 65535\n"},
        {local + "/none", "127.0.0.1", "21", "u", "Local folder not found: " + local + "/none\n"},
    };
    for (const auto& c : cases) {
        // Only the local folder, host, port and username vary; the password is always given and
        // the other settings stay empty or "false".
        CompileResult result = FtpEngine().start(c.local, "/", c.host, c.port, c.user, "s3cret", "", "false", "");
        EXPECT_EQ(result.exception, c.exception);
        EXPECT_EQ(result.output, "");
    }
}
