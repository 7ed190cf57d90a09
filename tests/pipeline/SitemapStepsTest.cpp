// The passes that rebuild the site map: a full pass, a pass over changed templates, and a pass
// over a saved settings file that turns the site map on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "WatcherTestSupport.h"
#include "core/Json.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

class SitemapSteps : public WatcherFixture {
protected:
    void SetUp() override {
        WatcherFixture::SetUp();
        write("templates/index.liquid", "x");
        write("templates/about.html", "x");
    }
    StatusReport pass(const std::string& folder) {
        reset();
        stream().inject({{folder, 0}});
        EXPECT_TRUE(finalReports(1));
        return reports.back();
    }
    void touch(const std::string& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        auto parsed = json::parseFile(sitemap());
        if (!parsed) return out;
        for (const auto& node : *parsed.value) out.push_back(node["name"].get<std::string>());
        return out;
    }
    std::string sitemap() const { return root + "models/_sitemap.json"; }
};

TEST_F(SitemapSteps, TheStartUpPassWritesTheSiteMapOnlyWhenItIsOn) {
    startWatching();
    EXPECT_FALSE(fs::exists(root + "models"));

    config.update([](ConfigValues& v) { v.sitemap = true; });
    startWatching();
    EXPECT_EQ(names(), (std::vector<std::string>{"Index", "About"}));
}

TEST_F(SitemapSteps, AChangedTemplateRebuildsTheSiteMapAndReloadsThePage) {
    config.update([](ConfigValues& v) { v.sitemap = true; });
    startWatching();
    seenRefreshes();

    const std::string contact = write("templates/contact.liquid", "x");
    auto report = pass(root + "templates");
    EXPECT_EQ(names(), (std::vector<std::string>{"Index", "About", "Contact"}));
    EXPECT_NE(std::find(report.processedPaths.begin(), report.processedPaths.end(), contact),
              report.processedPaths.end());
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});

    // A template that has not changed since is not checked again.
    report = pass(root + "templates");
    EXPECT_TRUE(report.processedPaths.empty());
    EXPECT_TRUE(seenRefreshes().empty());

    // A touched one reloads the page; the unchanged site map keeps its date.
    const auto before = fs::last_write_time(sitemap()) - std::chrono::seconds(30);
    fs::last_write_time(sitemap(), before);
    touch(contact);
    pass(root + "templates");
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});
    EXPECT_EQ(fs::last_write_time(sitemap()), before);
}

TEST_F(SitemapSteps, ASavedSettingsFileWithSitemapTrueWritesItAtOnce) {
    const std::string settings = write("vantrel.json", R"({"type":"vantrel"})");
    startWatching();
    struct Case {
        std::string text;
        bool written;
    } cases[] = {
        {R"({"type":"vantrel","sitemap":1})", false},
        {R"({"type":"vantrel","sitemap":"true"})", false},
        {R"({"type":"vantrel","sitemap":true)", false},  // does not parse
        {R"({"type":"vantrel","SiteMap":true})", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(root + "models");
        write("vantrel.json", c.text);
        touch(settings);
        pass(rootNoSlash());
        EXPECT_EQ(fs::exists(sitemap()), c.written) << c.text;
    }
    // An unchanged settings file is not read again (once the pass after it has taken in the
    // file as the settings' migration rewrote it).
    pass(rootNoSlash());
    fs::remove_all(root + "models");
    pass(rootNoSlash());
    EXPECT_FALSE(fs::exists(root + "models"));
}

}  // namespace
}  // namespace vantrel::test
