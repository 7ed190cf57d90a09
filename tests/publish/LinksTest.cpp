// The link scanners, the path helpers and the rewriters of pages and style sheets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Regex.h"
#include "publish/UtilitiesLinks.h"
#include "platform/TestEnv.h"

using namespace vantrel;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Creates the parent folders first. The default text "x" makes the file non-empty.
void touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

TEST(LinkScanners, MatchBetweenMarksOnOneLine) {
    struct Case {
        Strings (*scan)(std::string_view);
        std::string text;
        Strings expected;
    };
    const Case cases[] = {
        // The text between two quoted strings is a match too.
        {DraventopParser::getUrls, "a 'x' + 'y'", {"x", " + ", "y"}},
        // Two adjacent quotes give one empty match.
        {DraventopParser::getUrls, "f('') g", {""}},
        // No match runs across a line end.
        {DraventopParser::getUrls, "a 'x\ny' b", {}},
        {DraventopParser::getAssetsInFile, "url(a.png) 'b.js'", {"a.png", "b.js"}},
        // A quote right after "(" and a ")" right after a quote give empty matches.
        {DraventopParser::getAssetsInFile, "url('a.png') 'b.js'", {"", "a.png", "", "b.js"}},
        {DraventopParser::getHtmlPageUrls, "<a HREF=\"/x\"> <img src='/i.png'> <form action=\"/go\">",
         {"/x", "/i.png", "/go"}},
        {DraventopParser::getHtmlUrls, "<a href=\"/about\">x</a> <b title=\"a\">", {"about"}},
        {DraventopParser::getStyleUrls, "url(/img/a.png) url('/img/b.png') url(//cdn/x.png) url(c.png)",
         {"img/a.png", "img/b.png", "/cdn/x.png"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scan(c.text), c.expected) << c.text;
    // Only paths under the named folder are kept, with that folder's prefix removed:
    // "/assets/a.png" gives "/a.png", and "/other/b.png" is dropped.
    EXPECT_EQ(DraventopParser::getStandardUrls("url(/assets/a.png) '/other/b.png' \"/assets/c.js\"", "assets"),
              (Strings{"/a.png", "/c.js"}));
}

// The scanners are single passes; they must find exactly what their patterns find.
TEST(LinkScanners, FindWhatTheirPatternsFind) {
    struct Scanner {
        Strings (*scan)(std::string_view);
        const char* pattern;
    };
    const Scanner scanners[] = {
        {DraventopParser::getAssetsInFile, R"((?<=['"(]).*?(?=['")]))"},
        {DraventopParser::getUrls, R"((?<=['"]).*?(?=['"]))"},
        {DraventopParser::getHtmlPageUrls, R"((?<=(href=|src=|action=)['"]).*?(?=['"]))"},
        {DraventopParser::getHtmlUrls, R"((?<=['"]/).*?(?=['"]))"},
        {DraventopParser::getStyleUrls, R"((?<=['"\(]/).*?(?=['"\)]))"},
    };
    // Random strings are built from these pieces, including line ends and bytes outside ASCII. The
    // case-insensitive regex engine serves as the reference for each scanner.
    const std::vector<std::string> pieces = {"'", "\"", "(", ")", "/", "href=", "HREF=", "Src=", "\xC5\xBFrc=",
                                             "action=", "aCtIoN=", "=", "a", "x.png", " ", "\n", "\r", "\x0B",
                                             "\xC2\x85", "\xE2\x80\xA8", "\xC3\xA9", "\xFF", ":", "#", "?"};
    // A fixed seed makes any failing string come back on every run.
    std::mt19937 random(20240301);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Lengths run from 0 to 23 pieces, so the empty string is covered too.
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        for (const auto& scanner : scanners) {
            const auto regex = Regex::make(scanner.pattern, Regex::CaseInsensitive);
            ASSERT_TRUE(regex);
            Strings expected;
            Regex::Matcher matcher(*regex, text);
            while (auto match = matcher.next()) expected.push_back(match->text());
            ASSERT_EQ(scanner.scan(text), expected) << scanner.pattern << " on " << ::testing::PrintToString(text);
        }
    }
}

TEST(PathHelpers, ConvertStringWritesRelativePaths) {
    struct Case {
        std::string path, base, expected;
    };
    const Case cases[] = {
        {"/s/img/a.png", "/s/css", "../img/a.png"},
        {"/s/css/b.css", "/s/css", "b.css"},
        {"/s/css", "/s/css", ""},
        {"/a/b", "/c/d", "../../a/b"},
        {"/s/css/", "/s/css", ""},
    };
    // The result climbs out of the base and then down into the target: "/a/b" from "/c/d" gives
    // "../../a/b". The same folder, with or without a trailing slash, gives "".
    for (const auto& c : cases) EXPECT_EQ(Utilities::convertString(c.path, c.base), c.expected) << c.path;
    // The root is taken out of both paths first, wherever it stands.
    EXPECT_EQ(Utilities::convertStringForExport("/stage/img/a.png", "/stage/css", "/stage/"), "../img/a.png");
    // The root is removed from both paths wherever it occurs, so "/x/stage/img/a.png" becomes
    // "/x/img/a.png" and "/stage/css" becomes "/css". That gives "../x/img/a.png".
    EXPECT_EQ(Utilities::convertStringForExport("/x/stage/img/a.png", "/stage/css", "/stage"), "../x/img/a.png");
}

TEST(PathHelpers, FindFileInProjectPicksTheLongestEligibleFile) {
    vantrel::testing::ScratchFolder dir;
    const fs::path root = dir.path();
    touch(root / "css/site.css");
    touch(root / "old/css/site.css");
    touch(root / "converted-html/deep/down/css/site.css");
    touch(root / "collections/posts/css/site.css");
    touch(root / "js/App.JS");
    touch(root / ".hidden/css/site.css");
    const std::string r = root.string();
    const std::pair<std::string, std::string> cases[] = {
        {"css/site.css?v=2#top", r + "/old/css/site.css"},  // query and fragment cut; the longer path
        {"CSS/Site.css", r + "/old/css/site.css"},          // any case
        {"js/app.js", r + "/js/App.JS"},
        {"css", ""},                                         // a folder is no candidate
        {"", ""},
        {"?v=1", ""},
        {"img/none.png", ""},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(Utilities::findFileInProject(r, reference), expected) << reference;
    // Only the folders that the export and collections own are left out.
    fs::remove_all(root / "old");
    fs::remove_all(root / "css");
    // Once old and css are gone, the only remaining copies are under excluded folders, so the
    // answer is "".
    EXPECT_EQ(Utilities::findFileInProject(r, "css/site.css"), "");
    // The walk made once answers the same.
    touch(root / "css/site.css");
    const auto files = Utilities::listProjectFiles(r);
    // A file list from one walk can be reused for many lookups and gives the same answers as a
    // fresh walk.
    EXPECT_EQ(Utilities::findFileInProject(files, "css/site.css#x"), r + "/css/site.css");
    // Templates compare names without their extension and see collections.
    EXPECT_EQ(Utilities::findTemplateInProject(r, "posts/css/site"), r + "/collections/posts/css/site.css");
}

TEST(PathHelpers, HelpersWithoutCallersFollowTheirMechanics) {
    // The expected strings fix the current behaviour. A page two folders below the root gets one
    // "../", a page at the root just loses the slash, and url(...) is left untouched.
    EXPECT_EQ(Utilities::linksRelative("<a href='/about'> <img src=\"/img/a.png\"> url(/x.png)", "/site",
                                       "/site/blog/post/index.html"),
              "<a href='../about'> <img src=\"../img/a.png\"> url(/x.png)");
    EXPECT_EQ(Utilities::linksRelative("<a href='/about'>", "/site", "/site/index.html"), "<a href='about'>");
    // Style paths are made relative to the sheet's folder below the assets folder: a sheet in css
    // gives "img/a.png", and one in css/deep gives "../img/a.png".
    EXPECT_EQ(Utilities::styleLinksRelative("a{b:url('/img/a.png')}", "/site", "assets", "/site/assets/css/main.css"),
              "a{b:url('img/a.png')}");
    EXPECT_EQ(Utilities::styleLinksRelative("a{b:url('/img/a.png')}", "/site", "assets",
                                            "/site/assets/css/deep/main.css"),
              "a{b:url('../img/a.png')}");
    // A quoted string in a script is not a style URL, so it stays as it is.
    EXPECT_EQ(Utilities::styleLinksRelative("x = '/img/a.png'", "/site", "assets", "/site/js/app.js"),
              "x = '/img/a.png'");
}

TEST(Rewriters, RelativeStyleRewritesRootRelativeUrls) {
    ConfigValues values;
    const std::string sheet =
        "a{background:url(/img/a.png)} b{background:url('/img/b.png')} c{background:url(\"/img/a.png\")}"
        " d{background:url(//assets/x.png)} e{background:url(/http/z.png)} f{background:url(/a:b.png)}"
        " g{background:url(/img/a.png)}";
    // Root-relative URLs become relative to the sheet's folder whether they are bare,
    // single-quoted or double-quoted, and a repeated URL is rewritten each time. The "//",
    // "/http/" and "/a:b" forms are left as they are.
    EXPECT_EQ(DraventopParser::relativeStyle(sheet, "/stage/css/site.css", values, "/stage", true),
              "a{background:url(../img/a.png)} b{background:url('../img/b.png')} c{background:url(\"../img/a.png\")}"
              " d{background:url(//assets/x.png)} e{background:url(/http/z.png)} f{background:url(/a:b.png)}"
              " g{background:url(../img/a.png)}");
    // Publishing's call with export off is the same for canonical paths.
    EXPECT_EQ(DraventopParser::relativeStyle("url(/img/a.png)", "/stage/css/site.css", values, "/stage", false),
              "url(../img/a.png)");
}

TEST(Rewriters, RelativePageLinksPagesToTheirStoredFiles) {
    vantrel::testing::ScratchFolder dir;
    const fs::path project = dir.path() / "project";
    touch(project / "css/site.css");
    const std::string stage = (dir.path() / "stage").string();
    ConfigValues values;
    values.root = project.string() + "/";
    values.convertHtml.defaultt = "index";
    const std::string page = stage + "/about/index.html";
    const std::map<std::string, std::string> pages;
    // Page links gain the default file and the html extension from the page's folder: "/contact"
    // from about/ gives "../contact/index.html". Any query or fragment is moved after the file
    // name.
    const std::pair<std::string, std::string> cases[] = {
        {"<a href='/contact'>", "<a href='../contact/index.html'>"},
        {"<a href='/contact?x=1#top'>", "<a href='../contact/index.html?x=1#top'>"},
        {"<a href=\"/blog/post/\">", "<a href=\"../blog/post/index.html\">"},
        {"<a href='/'>", "<a href='../index.html'>"},
        {"<a href='team'>", "<a href='team/index.html'>"},  // relative to the page's folder
        {"<form action='/search'>", "<form action='../search/index.html'>"},
        {"<a href='#top'>", "<a href='#top'>"},
        {"<a href='mailto:a'>", "<a href='mailto:a'>"},
        {"<script src='//x.js'>", "<script src='//x.js'>"},
        {"<a href='https://example.com/'>", "<a href='https://example.com/'>"},
        {"<a HREF='/x'>", "<a HREF='/x'>"},  // found, but only lower-case attributes are replaced
        {"<link href='/css/site.css'>", "<link href='../css/site.css'>"},
        {"<link href='/css/none.css'>", "<link href='/css/none.css'>"},  // no such project file
        // Every wrapped form of a value is replaced, wherever it stands.
        {"<a href='/contact'></a><a href=\"/contact\"></a>",
         "<a href='../contact/index.html'></a><a href=\"../contact/index.html\"></a>"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DraventopParser::relativePage(in, page, values, stage, pages), out) << in;

    const auto files = Utilities::listProjectFiles(project.string());
    // Passing the pre-walked file list resolves project files exactly as a fresh walk does.
    EXPECT_EQ(DraventopParser::relativePage("<link href='/css/site.css'>", page, values, stage, pages, &files),
              "<link href='../css/site.css'>");

    values.convertHtml.defaultt.reset();
    // Without a default file name, the page itself takes the extension: "../contact.html".
    EXPECT_EQ(DraventopParser::relativePage("<a href='/contact'>", page, values, stage, pages),
              "<a href='../contact.html'>");
    values.convertHtml.extension = "";
    // With an empty extension, page links are left unchanged.
    EXPECT_EQ(DraventopParser::relativePage("<a href='/contact'>", page, values, stage, pages), "<a href='/contact'>");
}

TEST(Rewriters, RelativePageStylesRewritesQuotedFiles) {
    ConfigValues values;
    // The page is two folders below the stage, so "/css/a.css" and "/img/b.png" each gain
    // "../../". "/about" and "//cdn/x.js" are left as they are.
    EXPECT_EQ(DraventopParser::relativePageStyles(
                  "<link href=\"/css/a.css\"><img src='/img/b.png'><a href='/about'>"
                  "<div style=\"x\"></div><a href='//cdn/x.js'>",
                  "/stage/blog/post/index.html", values, "/stage/"),
              "<link href=\"../../css/a.css\"><img src='../../img/b.png'><a href='/about'>"
              "<div style=\"x\"></div><a href='//cdn/x.js'>");
}
