// The site map: template trees on disk to the JSON of "models/_sitemap.json" (nodes, names,
// directory flags, order), what is left out, and when the file is written or left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/Config.h"
#include "core/Json.h"
#include "pipeline/Sitemap.h"
#include "platform/http/HttpTestSupport.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// A node as a compact line: "Name url dir" and its children in brackets, for whole-tree checks.
std::string outline(const ordered_json& nodes) {
    // Siblings are joined with "; " and children follow in brackets through recursion. " dir" is
    // added only when the directory flag is true, so a folder that also has a page file of its
    // own, such as about/ beside about.html, shows no " dir".
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty()) out += "; ";
        out += node["name"].get<std::string>() + " " + node["url"].get<std::string>() +
               (node["directory"].get<bool>() ? " dir" : "");
        // A leaf has no "children" key, and this check keeps operator[] from being used on a
        // missing key of the const object.
        if (node.contains("children")) out += " [" + outline(node["children"]) + "]";
    }
    return out;
}

class SitemapTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters because page paths and sitemapFile() are built by plain
        // concatenation onto root.
        root = folder.path().string() + "/";
        values.root = root;
        // Writing is switched on here; OffAndNotForcedTouchesNothing turns it off again to test
        // the force flag.
        values.sitemap = true;
    }
    // Every page goes under templates/, which these tests use as the template folder unless
    // templateDirectory is changed.
    void page(const std::string& relative, const std::string& text = "x") { folder.write("templates/" + relative, text); }
    std::string sitemapFile() const { return root + "models/_sitemap.json"; }

    TempFolder folder;
    std::string root;
    ConfigValues values;
};

TEST_F(SitemapTree, TheProjectsTemplatesBecomeOneOrderedTreeOfPagesAndFolders) {
    // The list mixes pages with files that must be left out. Everything under layouts/,
    // layouts-old/ and includes/, the hidden .drafts folder and hidden file, and notes.txt are all
    // absent from the expected outline. about.html and about.haml give a single About node, and
    // the about/ folder merges into it.
    for (const char* name : {"index.liquid", "2015-archive.html", "about.html", "about.haml", "about/team.liquid",
                             "aboutUS.html", "blog/archive.liquid", "blog/index.html", "blog/post.haml",
                             "my-first_page.html", "zeta.liquid", "layouts/base.liquid", "layouts-old/x.liquid",
                             "includes/nav.liquid", ".drafts/d.liquid", "notes.txt", "about/.hidden.liquid"})
        page(name);
    const ordered_json tree = Sitemap::tree(values);
    // Index leads, and the rest follow by name. Blog is the only node marked " dir" because no
    // blog.* page exists, while about/ has about.html.
    EXPECT_EQ(outline(tree),
              "Index /index; 2015 Archive /2015-archive; About /about [Team /about/team]; Aboutus /aboutUS; "
              "Blog /blog dir [Archive /blog/archive; Index /blog/index; Post /blog/post]; "
              "My First Page /my-first_page; Zeta /zeta");
    // Keys are the path components; a leaf has no "children" key at all.
    EXPECT_EQ(tree[3]["key"], "aboutUS");
    // tree[2] is About, and its only child is the team page.
    EXPECT_EQ(tree[2]["children"][0]["key"], "team");
    // tree[6] is Zeta, a plain page with no folder.
    EXPECT_FALSE(tree[6].contains("children"));
    EXPECT_FALSE(tree[2]["children"][0].contains("children"));
}

TEST_F(SitemapTree, PagePathsLoseTheTemplateFolderAndOnlyTheirLastExtension) {
    // about.html.liquid loses only ".liquid", so its key, name and URL keep ".html". deep/ and er/
    // have no page files, so both are directory nodes.
    page("about.html.liquid");
    page("deep/er/leaf.htm");
    EXPECT_EQ(outline(Sitemap::tree(values)),
              "About.html /about.html; Deep /deep dir [Er /deep/er dir [Leaf /deep/er/leaf]]");
}

TEST_F(SitemapTree, APageFileIsFoundInAnyLetterCase) {
    // The upper-case extension is still recognised as a page. Because URLs keep the key's letter
    // case, the page and the folder stay as two separate nodes.
    page("About.HTML");
    page("about/team.liquid");
    // "/About" and "/about" are two URLs; the folder node still counts as a page through About.HTML.
    EXPECT_EQ(outline(Sitemap::tree(values)), "About /About; About /about [Team /about/team]");
}

TEST_F(SitemapTree, LinkedFoldersAndTheStaticExportAreLeftOut) {
    page("home.html");
    folder.write("elsewhere/secret.liquid", "x");
    // The link points at a real folder inside the project. The expected outline shows "elsewhere"
    // only as itself and never as templates/linked.
    fs::create_directory_symlink(root + "elsewhere", root + "templates/linked");
    folder.write("converted-html/index.html", "x");
    values.templateDirectory = "";  // the whole project, so that converted-html lies inside it
    EXPECT_EQ(outline(Sitemap::tree(values)),
              "Elsewhere /elsewhere dir [Secret /elsewhere/secret]; Templates /templates dir [Home /templates/home]");
}

TEST_F(SitemapTree, NamesAreCapitalisedWordByWord) {
    // Each run of letters between "-" or "_" gets one capital and the rest in lower case. Each
    // separator becomes one space, so "a--b" gives two spaces and a leading "-" gives a leading
    // space. Digits pass unchanged, an invalid byte is replaced, and an empty key gives an empty
    // name.
    struct Case {
        std::string key, name;
    } cases[] = {
        {"my-first_page", "My First Page"},
        {"aboutUS", "Aboutus"},
        {"2015-archive", "2015 Archive"},
        {"a--b", "A  B"},
        {"-lead", " Lead"},
        {"éCOLE_été", "École Été"},
        {"ǆungla", "Ǆungla"},  // one capital letter, not the title-case form
        {"bad\xff-name", "Bad\xEF\xBF\xBD Name"},
        {"", ""},
    };
    // The key is streamed into the failure message so that a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(Sitemap::createName(c.key), c.name) << c.key;
}

TEST_F(SitemapTree, NamesThatAreNotUtf8AreRepairedEverywhere) {
    // The file name holds a byte that is not valid UTF-8 on its own.
    page("caf\xe9.html");
    const auto tree = Sitemap::tree(values);
    ASSERT_EQ(tree.size(), 1u);
    // The key and the URL carry the same repaired bytes.
    EXPECT_EQ(tree[0]["key"], "caf\xEF\xBF\xBD");
    EXPECT_EQ(tree[0]["url"], "/caf\xEF\xBF\xBD");
    EXPECT_EQ(tree[0]["directory"], false);  // the page test looks for the file by its own bytes
}

TEST(SitemapOrder, IndexLeadsOnlyAtTheTopAndTiesGoByUrl) {
    // The key is left empty because neither the ordering nor outline() reads it.
    auto node = [](std::string name, std::string url, SitemapNodes children = {}) {
        return SitemapNode{"", std::move(name), std::move(url), false, std::move(children)};
    };
    SitemapNodes nodes{node("Zeta", "/zeta"),
                       node("My Page", "/my_page"),
                       node("Blog", "/blog", {node("Post", "/blog/post"), node("Index", "/blog/index"),
                                              node("Archive", "/blog/archive", {node("B", "/b"), node("A", "/a")})}),
                       node("Index", "/index"),
                       node("My Page", "/my-page"),
                       node("about", "/about"),
                       node("About", "/About")};
    // reorderSitemap returns an ordered list, and toJson turns it into the form outline() reads.
    const auto ordered = Sitemap::reorderSitemap(nodes);
    // Only the top level puts Index first; inside Blog, Index sorts between Archive and Post.
    // Names compare byte by byte, so "about" comes after "Zeta" and "About". The tie on "My Page"
    // goes by URL, with "/my-page" before "/my_page". Archive's children are ordered too, giving A
    // before B.
    EXPECT_EQ(outline(Sitemap::toJson(ordered)),
              "Index /index; About /About; Blog /blog [Archive /blog/archive [A /a; B /b]; Index /blog/index; "
              "Post /blog/post]; My Page /my-page; My Page /my_page; Zeta /zeta; about /about");
}

TEST(SitemapOrder, AddingAPageKeepsDeeperNodesAndRewritesTheTopOne) {
    TempFolder folder;
    // blog.html makes the Blog node a page, while blog/post has no file.
    folder.write("t/blog.html", "x");
    const std::string t = (folder.path() / "t").string();
    SitemapNodes nodes;
    Sitemap::addNode("/blog/post", t, nodes);
    // Both names are changed by hand to show which nodes a later addNode rewrites.
    nodes[0].children[0].name = "Kept";
    nodes[0].name = "Rewritten";
    // A trailing slash and doubled slashes address the same nodes, so no extra top node or
    // duplicate child appears.
    Sitemap::addNode("/blog/post/", t, nodes);
    Sitemap::addNode("//blog//other", t, nodes);
    ASSERT_EQ(nodes.size(), 1u);
    // The top node is rebuilt from its key and the disk, which restores the name "Blog". The
    // existing child keeps its hand-set name.
    EXPECT_EQ(nodes[0].name, "Blog");
    EXPECT_FALSE(nodes[0].directory);
    ASSERT_EQ(nodes[0].children.size(), 2u);
    EXPECT_EQ(nodes[0].children[0].name, "Kept");
    EXPECT_TRUE(nodes[0].children[0].directory);  // no blog/post.* on disk
    // nodesContains returns a pointer into the vector itself and matches URLs in their exact
    // letter case.
    EXPECT_EQ(Sitemap::nodesContains(nodes, "/blog"), &nodes[0]);
    EXPECT_EQ(Sitemap::nodesContains(nodes, "/Blog"), nullptr);
}

TEST_F(SitemapTree, OffAndNotForcedTouchesNothing) {
    page("index.html");
    values.sitemap = false;
    // The second argument is the force flag. When the site map is off and not forced, not even the
    // models folder is made.
    Sitemap::buildSitemap(values, false);
    EXPECT_FALSE(fs::exists(root + "models"));
    Sitemap::buildSitemap(values, true);
    // Forcing writes the file even though the site map is switched off.
    EXPECT_TRUE(json::parseFile(sitemapFile()).value->is_array());
}

TEST_F(SitemapTree, TheFileIsIndentedJsonAndAnUnchangedTreeIsNotWrittenAgain) {
    page("index.html");
    Sitemap::buildSitemap(values, false);
    const std::string first = readFile(sitemapFile());
    // A newline followed by two spaces before "{" shows that array elements are indented.
    EXPECT_NE(first.find("\n  {"), std::string::npos);
    EXPECT_EQ(json::parse(first).value, Sitemap::tree(values));

    // The file is dated an hour back, so any rewrite moves the date whatever the clock's grain.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(sitemapFile(), old);
    // The tree is the same, so the file keeps its old date.
    Sitemap::buildSitemap(values, false);
    EXPECT_EQ(fs::last_write_time(sitemapFile()), old);

    // The new page changes the tree, so the next build rewrites the file, now with two nodes.
    page("zeta.liquid");
    Sitemap::buildSitemap(values, false);
    EXPECT_NE(fs::last_write_time(sitemapFile()), old);
    EXPECT_EQ(json::parseFile(sitemapFile()).value->size(), 2u);
}

TEST_F(SitemapTree, TemplateFoldersThatAreMissingOrOutsideGiveAnEmptyList) {
    TempFolder outside;
    outside.write("index.html", "x");
    fs::create_directory_symlink(outside.path(), root + "linked");
    // The three cases are a missing folder, a path that climbs out of the project through "..",
    // and a link inside the project that leads out. Each one writes "[]".
    for (const std::string templates :
         {std::string("nothing-here"), "../" + outside.path().filename().string(), std::string("linked")}) {
        values.templateDirectory = templates;
        // Removing models/ first makes sure the "[]" read back was written by this case's build.
        fs::remove_all(root + "models");
        Sitemap::buildSitemap(values, false);
        EXPECT_EQ(readFile(sitemapFile()), "[]") << templates;
    }
}

TEST_F(SitemapTree, AFileThatCannotBeWrittenKeepsTheOldOne) {
    page("index.html");
    // A folder stands where the file belongs, so the write fails and the folder is left as it was.
    folder.write("models/_sitemap.json/blocker", "");  // a folder where the file should be
    Sitemap::buildSitemap(values, false);
    EXPECT_TRUE(fs::is_directory(sitemapFile()));
    // models/ is made one level only: a project folder that is gone gets nothing.
    values.root = root + "gone/";
    Sitemap::buildSitemap(values, false);
    EXPECT_FALSE(fs::exists(root + "gone"));
}

}  // namespace
}  // namespace vantrel::test
