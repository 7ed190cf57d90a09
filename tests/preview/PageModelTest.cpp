// Page models on a small project, with a recorded model source.
#include <gtest/gtest.h>

#include "preview/PageUtilities.h"
#include "FakeModelSource.h"
#include "TempProject.h"
#include "core/Utilities.h"
#include "preview/PageModel.h"
#include "core/QueryPairs.h"

namespace vantrel {
namespace {

// The fixture builds every model through Utilities::getModel. It passes meta and route only when
// they are set, and records remote requests in `source`.
class PageModel : public ::testing::Test {
protected:
    void SetUp() override {
        config.root = project.root();
        config.projectName = "Site";
        config.projectDescription = "About";
    }
    ModelResponse build(std::string url, std::string query = "", std::string form = "") {
        // A null meta means no collection entry, and a null route means the page is not on a
        // route.
        return Utilities::getModel(project.root(), url, query, form, config, customModel, meta ? &*meta : nullptr,
                                   route ? &*route : nullptr, &source);
    }
    testing::TempProject project;
    testing::FakeModelSource source;
    PageSettings config;
    std::string customModel;
    std::optional<ordered_json> meta;
    std::optional<ordered_json> route;
};

// The cases trace these rules: "/" becomes "index", a leading slash, a trailing slash and ".html"
// are dropped, and other dots, as in "v1.2" or ".hidden", stay.
TEST_F(PageModel, PageNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "index"}, {"/blog/post.html", "blog/post"}, {"/about", "about"},
        {"/about/", "about"}, {"/v1.2/notes", "v1.2/notes"}, {"/.hidden", ".hidden"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(pageNameForUrl(url, config), name) << url;
}

// With no model file, modelString is "{}" and the vantrel part holds url, project_description,
// project_name and debug in that order. The encoded string is the base64 of the dump, on one line.
TEST_F(PageModel, WithoutAnyModel) {
    auto r = build("/");
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.modelString, "{}");
    EXPECT_EQ(json::dump(r.model),
              R"({"vantrel":{"url":"index","project_description":"About","project_name":"Site","debug":false},"model":{}})");
    EXPECT_EQ(r.encodedString, base64(json::dump(r.model)));
    EXPECT_EQ(r.encodedString.find('\n'), std::string::npos);
}

// A debug page on a route whose project has a model file, a global and a site map, asked for
// with a query and a form.
class FullPageModel : public PageModel {
protected:
    // Sets debug, an empty route object, three model files, a query and a form before building the
    // page.
    ModelResponse buildBlogPost() {
        project.write("models/blog/post.json", R"({"title":"B","n":1})");
        project.write("models/_global.json", R"({"site":"S"})");
        project.write("models/_sitemap.json", R"([{"name":"Index"}])");
        config.debug = true;
        route = ordered_json::object();
        // In the query, pair c has no "=" and pair d has two. Neither appears in the request part,
        // while "R%26D" becomes "R&D" because the pairs are split on "&" before decoding.
        return build("/blog/post.html", "a=R%26D&b=2&c&d=1=2", "f=%C3%A9");
    }
};

TEST_F(FullPageModel, TheVantrelPartCarriesTheUrlRouteDebugAndSiteMap) {
    auto r = buildBlogPost();
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.model["vantrel"]["url"], "blog/post");
    EXPECT_EQ(r.model["vantrel"]["route"], ordered_json::object());
    EXPECT_EQ(r.model["vantrel"]["debug"], true);
    EXPECT_EQ(r.model["vantrel"]["sitemap"][0]["name"], "Index");
}

TEST_F(FullPageModel, TheModelAndGlobalFilesFillTheirParts) {
    auto r = buildBlogPost();
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.model["model"]["title"], "B");
    EXPECT_EQ(r.model["global"]["site"], "S");
}

TEST_F(FullPageModel, TheRequestPartHoldsTheDecodedQueryAndForm) {
    auto r = buildBlogPost();
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(json::dump(r.model["request"]), R"({"form":{"f":"é"},"query":{"a":"R&D","b":"2"}})");
}

// Entry fields replace model fields: title A replaces B, n stays, and tag is added. Body, ticks,
// layout, vantrel_date and vantrel_month_year from the entry do not reach the model.
TEST_F(PageModel, CollectionEntryOverlaysTheModel) {
    project.write("models/post.json", R"({"title":"B","n":1})");
    meta = ordered_json::parse(R"({"title":"A","body":"x","ticks":5,"layout":null,"vantrel_date":"d","vantrel_month_year":"m","tag":"t"})");
    auto r = build("/post");
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(json::dump(r.model["model"]), R"({"title":"A","n":1,"tag":"t"})");
}

// Each case uses a fresh project, so exactly one file is bad. The error always names the page's
// model path first, here models/bad.json for "/bad", and then the failing site map or global file.
// A failure gives status 500 and no encoded string.
TEST_F(PageModel, Failures) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        bool withEntry;
        const char* errorStart;
    };
    const Case cases[] = {
        {"bad model", "models/bad.json", "{ nope", false, "Model Error: models/bad.json, "},
        {"list under an entry", "models/bad.json", "[1]", true,
         "Model Error: models/bad.json, the model is not an object"},
        {"bad site map", "models/_sitemap.json", "[", false, "Model Error: models/bad.json, models/_sitemap.json: "},
        {"bad global", "models/_global.json", "{,}", false, "Model Error: models/bad.json, models/_global.json: "},
    };
    for (const auto& c : cases) {
        testing::TempProject fresh;
        fresh.write(c.file, c.text);
        config.root = fresh.root();
        ordered_json entry = {{"title", "t"}};
        auto r = Utilities::getModel(fresh.root(), "/bad", "", "", config, "", c.withEntry ? &entry : nullptr, nullptr,
                                     &source);
        EXPECT_EQ(r.status, 500) << c.name;
        EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << c.name << ": " << r.error;
        EXPECT_TRUE(r.encodedString.empty()) << c.name;
    }
}

// A list fails only under a collection entry. Without one, "[1,2]" becomes the model as it is.
TEST_F(PageModel, AListWithoutAnEntryIsAModelLikeAnyOther) {
    project.write("models/list.json", "[1,2]");
    auto r = build("/list");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.model["model"], ordered_json::parse("[1,2]"));
}

// With no model source set, a custom URL is asked for under the key "|" followed by the URL, still
// in upper-case "HTTPS", while the global file is read locally.
TEST_F(PageModel, ACustomModelUrlIsFetchedAndTheLocalGlobalKept) {
    project.write("models/index.json", R"({"title":"local"})");
    project.write("models/_global.json", R"({"site":"local"})");
    customModel = "HTTPS://example.test/m.json";
    source.answers["|HTTPS://example.test/m.json"] = R"({"title":"url"})";
    EXPECT_EQ(build("/").model["model"]["title"], "url");
    EXPECT_EQ(build("/").model["global"]["site"], "local");
}

// The source is asked with the key base + "|" + page name. The global is asked as "_global" after
// the page. With no answer for it, the global part is left out.
TEST_F(PageModel, AModelSourceReplacesTheLocalModelAndGlobal) {
    project.write("models/index.json", R"({"title":"local"})");
    project.write("models/_global.json", R"({"site":"local"})");
    config.modelSource = "http://src.test/base/";
    source.answers["http://src.test/base/|index"] = R"({"title":"remote"})";
    auto r = build("/");
    EXPECT_EQ(r.model["model"]["title"], "remote");
    EXPECT_FALSE(r.model.contains("global"));  // the source has no _global: the local file is not read
    EXPECT_EQ(source.asked.back(), "http://src.test/base/|_global");
}

// A missing custom model file gives "{}", not an error.
TEST_F(PageModel, ACustomModelFileIsReadAndAMissingOneIsEmpty) {
    project.write("models/index.json", R"({"title":"local"})");
    project.write("other.json", R"({"title":"custom"})");
    customModel = (project.root() / "other.json").string();
    EXPECT_EQ(build("/").model["model"]["title"], "custom");
    customModel = (project.root() / "missing.json").string();
    EXPECT_EQ(build("/").modelString, "{}");
}

// Unset project facts become empty strings, not nulls.
TEST_F(PageModel, MissingProjectFactsAreEmpty) {
    config.projectName.reset();
    config.projectDescription.reset();
    auto r = build("/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.model["vantrel"]["project_name"], "");
    EXPECT_EQ(r.model["vantrel"]["project_description"], "");
}

TEST_F(PageModel, AModelFileIsFoundCaseFolded) {
    project.write("models/Team.json", R"({"title":"Cap"})");
    auto r = build("/team");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.model["model"]["title"], "Cap");
}

// The Latin 1 byte in the file comes back as UTF-8 in the model.
TEST_F(PageModel, ALatin1ModelFileIsRead) {
    project.write("models/utf.json", "{\"t\":\"caf\xE9\"}");  // Latin 1 on disk
    EXPECT_EQ(build("/utf").model["model"]["t"], "caf\xC3\xA9");
}

// The cases trace these rules. The last duplicate key wins. "+" stays as it is. A key without "="
// is dropped. A lone "=" gives an empty key and an empty value. Any bad escape, such as "%ZZ", a
// trailing "%" or "%FF", empties the whole result.
TEST(QueryPairs, SplitsThenDecodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a=R%26D&b", R"({"a":"R&D"})"},
        {"a=1&a=2", R"({"a":"2"})"},
        {"x=%3D&y=a+b", R"({"x":"=","y":"a+b"})"},
        {"k%20=%E2%82%AC", R"({"k ":"€"})"},
        {"a=1&b=%ZZ", "{}"},
        {"a=1&c%", "{}"},
        {"a=%FF", "{}"},
        {"", "{}"},
        {"=", R"({"":""})"},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(json::dump(splitQueryPairs(raw)), expected) << raw;
}

}  // namespace
}  // namespace vantrel

#include "core/Config.h"

namespace vantrel {
namespace {

// An empty default layout stays "" rather than becoming nullopt, and an unset description stays
// nullopt.
TEST(PageSettingsTest, TakesTheProjectSettingsSnapshot) {
    ConfigValues values;
    values.root = "/p/";
    values.templateDirectory = "tpl";
    values.templateDefaultLayout = "";
    values.modelSource = "http://m/";
    values.projectName = "N";
    values.debug = true;
    values.remoteDebugPort = 9000;
    values.routes = ordered_json::parse(R"([{"route":"/a"}])");
    values.collection = std::make_shared<const ordered_json>(ordered_json{{"/x", {{"published", true}}}});
    auto s = PageSettings::from(values);
    EXPECT_EQ(s.root, "/p/");
    EXPECT_EQ(s.templateDirectory, "tpl");
    EXPECT_EQ(s.templateDefaultLayout, std::optional<std::string>(""));
    EXPECT_EQ(s.modelSource, std::optional<std::string>("http://m/"));
    EXPECT_EQ(s.projectDescription, std::nullopt);
    EXPECT_TRUE(s.debug);
    EXPECT_EQ(s.remoteDebugPort, 9000);
    EXPECT_EQ(s.routes.size(), 1u);
    EXPECT_EQ(s.collection.get(), values.collection.get());  // shared, not copied
}

}  // namespace
}  // namespace vantrel
