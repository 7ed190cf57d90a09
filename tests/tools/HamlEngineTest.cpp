/*
 * Renders Haml templates through two engines. HamlMainBinEngine takes the site path with a
 * trailing slash, the templates folder, a view name within it, a base64 model and a debug flag;
 * HamlBinEngine takes a single template path and a name to report. Most tests render for real,
 * while HamlEngineArguments runs the fake Ruby to record the runner's arguments and standard
 * input.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "tools/HamlBinEngine.h"
#include "tools/HamlMainBinEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {
class HamlEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = makeWorkFolder();
        templates = work / "site" / "templates";
        // The templates cover a plain view, a partial beside the markdown filter, bad indentation
        // in bad.haml, and a partial path that climbs out of the templates folder.
        writeFile(templates / "index.haml", "%p= model['h']\n");
        writeFile(templates / "page.haml", "= partial('includes/nav')\n:markdown\n  *hi*\n");
        writeFile(templates / "includes" / "nav.haml", "%nav= model['h'].size\n");
        writeFile(templates / "bad.haml", "%p\n    %a\n  %b\n");
        writeFile(templates / "escape.haml", "= partial('../../secret')\n");
    }
    void TearDown() override { fs::remove_all(work); }

    CompileResult render(const std::string& view, const std::string& modelJson) {
        // The model JSON is base64-encoded before it is passed, and debug is off.
        return HamlMainBinEngine().run((work / "site").string() + "/", templates.string(), view, base64(modelJson), false);
    }

    fs::path work, templates;
};
}  // namespace

TEST_F(HamlEngineTest, RendersTheModelUnescaped) {
    auto r = render("index.haml", R"({"model":{"h":"<b>x</b>"}})");
    EXPECT_EQ(r.exception, "");
    EXPECT_EQ(r.output, "<p><b>x</b></p>\n");  // not escaped
}

TEST_F(HamlEngineTest, RendersPartialsAndTheMarkdownFilter) {
    auto page = render("page.haml", R"({"model":{"h":"abc"}})");
    EXPECT_EQ(page.exception, "");
    EXPECT_NE(page.output.find("<nav>3</nav>"), std::string::npos) << page.output;
    EXPECT_NE(page.output.find("<p><em>hi</em></p>"), std::string::npos) << page.output;
}

TEST_F(HamlEngineTest, ErrorsNameTheViewAndItsLine) {
    auto bad = render("bad.haml", "{}");
    EXPECT_EQ(bad.filePath, (templates / "bad.haml").string());
    EXPECT_NE(bad.exception.find("(line 3 of bad.haml)"), std::string::npos) << bad.exception;
    EXPECT_EQ(bad.exception.find('\n'), bad.exception.size() - 1);  // one line
}

TEST_F(HamlEngineTest, TemplateNamesThatLeaveTheTemplatesAreIllegal) {
    // The ".haml" suffix is added to partial names, and a name that leaves the templates folder is
    // refused both as a partial and as the view itself.
    EXPECT_EQ(render("escape.haml", "{}").exception, "Illegal template name '../../secret.haml'\n");
    EXPECT_EQ(render("../x.haml", "{}").exception, "Illegal template name '../x.haml'\n");
}

TEST_F(HamlEngineTest, ALargeModelRenders) {
    std::string big(300 * 1024, 'a');
    auto r = render("index.haml", R"({"model":{"h":")" + big + "\"}}");
    EXPECT_EQ(r.output, "<p>" + big + "</p>\n");
}

namespace {

// Runs the engine on the fake Ruby with a 300 KB model, debug on; the runner's arguments and
// standard input are recorded.
class HamlEngineArguments : public HamlEngineTest {
protected:
    void SetUp() override {
        HamlEngineTest::SetUp();
        const fs::path log = work / "log";
        // The environment lasts only for this SetUp, so just the run below uses the fake Ruby.
        ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()}};
        model = base64(R"({"model":{"h":")" + std::string(300 * 1024, 'a') + "\"}}");
        HamlMainBinEngine().run("/p/", templates.string(), "index.haml", model, true);
        args = recordedArguments(log);
        input = readFile(log / "stdin");
    }
    std::string model, input;
    std::vector<std::string> args;
};

}  // namespace

TEST_F(HamlEngineArguments, TheModelTravelsOnStandardInput) {
    auto at = std::find(args.begin(), args.end(), "--model_file");
    ASSERT_NE(at, args.end());
    EXPECT_EQ(*(at + 1), "-");
    // No argument exceeds 4096 bytes, so the 300 KB model must travel on standard input, byte for
    // byte as passed.
    for (const auto& a : args) EXPECT_LE(a.size(), 4096u);
    EXPECT_EQ(input, model);
}

TEST_F(HamlEngineArguments, TheProjectPathLosesItsSlashAndDebugComesLast) {
    // "/p/" is passed and "/p" recorded, and the debug flag "true" is the last argument.
    EXPECT_EQ(*(std::find(args.begin(), args.end(), "--project_path") + 1), "/p");
    EXPECT_EQ(args.back(), "true");
}

TEST_F(HamlEngineTest, SingleFileVariantRendersTheTrimmedPath) {
    // The template path is trimmed of surrounding whitespace, and the model here is plain JSON,
    // not base64.
    auto r = HamlBinEngine().run("ignored", "shown.haml", "  " + (templates / "index.haml").string() + "\n",
                                 R"({"model":{"h":"y"}})");
    EXPECT_EQ(r.output, "<p>y</p>\n");
}

TEST_F(HamlEngineTest, SingleFileVariantErrorsNameTheShownFile) {
    auto bad = HamlBinEngine().run("ignored", "shown.haml", (templates / "bad.haml").string(), "{}");
    // Errors name the shown name, not the real template path.
    EXPECT_EQ(bad.filePath, "shown.haml");
    EXPECT_FALSE(bad.exception.empty());
}
