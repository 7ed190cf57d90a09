// The rewriters of the published copy: project references become storage addresses, asset
// filters get the storage prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "platform/TestEnv.h"
#include "publish/UtilitiesLinks.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// Storage base each rewritten reference should begin with.
const std::string kBase = "https://s3.example.test/b/u1/shop/";

// Fixture: a project holding a CSS file and its minified twin, a script, an image, a data file, a
// copy inside the converted-html export and a file without a dot.
class PublishRewriting : public ::testing::Test {
protected:
    vantrel::testing::ScratchFolder scratch;
    fs::path root = scratch.path();
    ConfigValues config;

    void SetUp() override {
        for (const char* file : {"css/site.css", "css/site.min.css", "css/plain.css", "js/app.js", "images/logo.png",
                                 "data/a.json", "converted-html/css/other.css", "README"})
            touch(file);
        // The root is given with a trailing "/".
        config.root = root.string() + "/";
    }
    void touch(const std::string& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }
    // Expected storage address of a project-relative file.
    std::string at(const std::string& relative) const { return kBase + relative; }
    // The project walked once, as the preparation hands it to every rewriter: the same answers.
    ProjectFileList walked() const { return Utilities::listProjectFiles(root.string()); }
};

// A file named in an output tag is found under any folder, e.g. 'site.css' under css/, and the
// minified twin is used when present; plain.css has none and keeps its own name.
TEST_F(PublishRewriting, LiquidOutputTagsPointAtTheStoredFilePreferringTheMinifiedCopy) {
    const std::pair<std::string, std::string> cases[] = {
        {"{{ 'site.css' | asset_url | stylesheet_tag }}",
         "{{ '" + at("css/site.min.css") + "' | asset_url | stylesheet_tag }}"},
        {"{{ 'plain.css' | asset_url | stylesheet_tag }}",
         "{{ '" + at("css/plain.css") + "' | asset_url | stylesheet_tag }}"},
        {"{{ 'app.js' | asset_url | script_tag }}", "{{ '" + at("js/app.js") + "' | asset_url | script_tag }}"},
        {"<img src=\"{{ 'logo.png' | asset_url }}\">", "<img src=\"{{ '" + at("images/logo.png") + "' | asset_url }}\">"},
        // Not in the project, or no asset filter: left as written.
        {"{{ 'gone.css' | asset_url | stylesheet_tag }}", "{{ 'gone.css' | asset_url | stylesheet_tag }}"},
        {"{{ 'site.css' | stylesheet_tag }}", "{{ 'site.css' | stylesheet_tag }}"},
        {"no tags at all", "no tags at all"},
    };
    // Each case is run with and without the walked list, and both calls must give the same answer.
    const ProjectFileList files = walked();
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(DraventopParser::parseLiquidTagsInFile(in, config, kBase), want) << in;
        EXPECT_EQ(DraventopParser::parseLiquidTagsInFile(in, config, kBase, &files), want) << in;
    }
}

// asset_url gains the prefix as its argument in output and assign tags alike, except inside raw
// blocks.
TEST_F(PublishRewriting, AssetFiltersGetThePrefixOutsideRawBlocksOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"{{ 'a.css' | asset_url }}", "{{ 'a.css' | asset_url: 'u1/shop' }}"},
        {"{% assign x = 'a.png' | asset_url %}", "{% assign x = 'a.png' | asset_url: 'u1/shop' %}"},
        // Found in any case, replaced in exact case only.
        {"{{ 'a.css' | ASSET_URL }}", "{{ 'a.css' | ASSET_URL }}"},
        {"{% raw %}{{ 'x.css' | asset_url }}{% endraw %}", "{% raw %}{{ 'x.css' | asset_url }}{% endraw %}"},
        {"", ""},
    };
    // Empty input stays empty.
    for (const auto& [in, want] : cases) EXPECT_EQ(DraventopParser::parseAssetTagsInFile(in, config, "u1/shop"), want) << in;
}

// Quoted, url() and root-relative references to existing project files get the full storage
// address; the address drops the leading "/" of "/css/site.css".
TEST_F(PublishRewriting, QuotedPathsOfProjectFilesBecomeStorageAddresses) {
    const std::pair<std::string, std::string> cases[] = {
        {"<img src='images/logo.png'>", "<img src='" + at("images/logo.png") + "'>"},
        {"a { background: url(images/logo.png) }", "a { background: url(" + at("images/logo.png") + ") }"},
        {"<a href=\"/css/site.css\">", "<a href=\"" + at("css/site.css") + "\">"},
        // Addresses, paths going up, names without a dot and unknown files stay.
        {"<img src='http://x.test/images/logo.png'>", "<img src='http://x.test/images/logo.png'>"},
        {"<img src='//x.test/images/logo.png'>", "<img src='//x.test/images/logo.png'>"},
        {"<img src='../images/logo.png'>", "<img src='../images/logo.png'>"},
        {"<a href='README'>", "<a href='README'>"},
        {"<img src='images/none.png'>", "<img src='images/none.png'>"},
        // The export's copies are never a target.
        {"<link href='other.css'>", "<link href='other.css'>"},
    };
    const ProjectFileList files = walked();
    for (const auto& [in, want] : cases) {
        // All three entry points, with or without the walked list, must agree on every case.
        EXPECT_EQ(DraventopParser::parseAssetsInFile(in, config, kBase), want) << in;
        EXPECT_EQ(DraventopParser::parseAssetsInString(in, config, kBase), want) << in;
        EXPECT_EQ(DraventopParser::parseAssetsInFile(in, config, kBase, &files), want) << in;
    }
}

// Quoted script arguments naming a project file whose extension has a known type are replaced
// whole by the storage address.
TEST_F(PublishRewriting, ScriptLinksWithAKnownTypeBecomeStorageAddresses) {
    const std::pair<std::string, std::string> cases[] = {
        {"load('images/logo.png')", "load('" + at("images/logo.png") + "')"},
        {"load(\"css/site.css\")", "load(\"" + at("css/site.css") + "\")"},
        // "../" is dropped for the lookup only: the whole value is replaced.
        {"load('../images/logo.png')", "load('" + at("images/logo.png") + "')"},
        // ".json" has no type in the table, and neither has a made-up extension.
        {"fetch('data/a.json')", "fetch('data/a.json')"},
        {"x('README')", "x('README')"},
        {"x('https://cdn.test/images/logo.png')", "x('https://cdn.test/images/logo.png')"},
    };
    const ProjectFileList files = walked();
    for (const auto& [in, want] : cases) {
        // The same results are expected with and without the walked list.
        EXPECT_EQ(DraventopParser::jsLinks(in, kBase, config), want) << in;
        EXPECT_EQ(DraventopParser::jsLinks(in, kBase, config, &files), want) << in;
    }
}

}  // namespace
