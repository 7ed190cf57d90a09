// The static export of the real program: `vantrel-preview` opens a copy of the export fixture,
// its preview server serves the pages, and the "export" command runs the menu action.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/Json.h"
#include "preview/ProgramHarness.h"
#include "publish/HtmlEngine.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file below `folder`, hidden ones included, relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.insert(fs::relative(it->path(), folder).string());
    return out;
}

// A copy of the export fixture with its own port and, when given, changes to its settings.
struct Project {
    TempFolder home, folder, tmp;
    fs::path root = folder.path() / "project";
    int port = freePort();

    explicit Project(const std::function<void(ordered_json&)>& edit = {}) {
        fs::copy(fs::path(VANTREL_FIXTURES) / "export", root, fs::copy_options::recursive);
        change([&](ordered_json& settings) {
            settings["serverPort"] = port;
            if (edit) edit(settings);
        });
    }
    // Changes the settings file (before the program opens the project).
    void change(const std::function<void(ordered_json&)>& edit) {
        auto settings = *json::parse(read(root / "vantrel.json")).value;
        edit(settings);
        std::ofstream(root / "vantrel.json", std::ios::trunc) << settings.dump();
    }
    QProcessEnvironment environment() const {
        auto env = programEnvironment(home.path());
        env.insert("TMPDIR", QString::fromStdString(tmp.path().string()));
        return env;
    }
    // The export staging folders left in the program's private temporary folder.
    size_t stagingFolders() const {
        size_t n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(tmp.path(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename().string().rfind("export-", 0) == 0) ++n;
        return n;
    }
};

// Waits until the program serves and its start-up pass has reported (the collection entry is
// served from then on).
bool ready(Harness& harness, const Project& project) {
    const auto listening = harness.lineStarting("listening on ");
    if (listening.empty() || std::stoi(listening.substr(13)) != project.port) return false;
    for (int passes = 0; passes < 5; ++passes) {
        std::string line;
        do line = harness.lineStarting("report ");
        while (!line.empty() && line.rfind("report {\"status\":\"100\"", 0) == 0);
        if (line.empty()) return false;
        if (fetch(project.port, "/posts/hello").status == 200) return true;
    }
    return false;
}

ordered_json reportOf(const std::string& line) {
    if (line.size() < 7) return ordered_json();
    auto parsed = json::parse(line.substr(7));
    return parsed ? *parsed.value : ordered_json();
}

// The next report of an export (the build passes that the export's writes start report too).
ordered_json nextExportReport(Harness& harness) {
    for (;;) {
        const auto line = harness.lineStarting("report ");
        if (line.empty()) return ordered_json();
        auto report = reportOf(line);
        if (report.value("processedPaths", ordered_json()) == ordered_json::array({"Export"})) return report;
    }
}

}  // namespace

TEST(ExportProgram, ExportsTheFixtureThroughTheMenuAction) {
    Project project;
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();

    harness.send("export");
    EXPECT_EQ(nextExportReport(harness).value("status", ""), "100");
    const auto done = nextExportReport(harness);
    EXPECT_EQ(done.value("status", ""), "200") << harness.output();
    EXPECT_EQ(done.value("compileErrors", ordered_json()), ordered_json::array());
    // The notification came before the "200", and the tools pane comes after it.
    const std::string notice = "notification: Successfully converted | Converted and saved to the root of your project";
    EXPECT_NE(harness.output().find(notice), std::string::npos) << harness.output();
    EXPECT_EQ(harness.lineStarting("toolsClick"), "toolsClick") << harness.output();

    const fs::path out = project.root / "converted-html";
    EXPECT_EQ(filesBelow(out),
              (std::set<std::string>{"index.html", "about/index.html", "about-us/index.html", "contact/index.html",
                                     "blog/post/index.html", "posts/hello/index.html", "404.html", "feed.xml",
                                     "about.html", "css/site.css", "img/a.png", "img/b.png", "sub/.gitkeep",
                                     "sub/page.txt", ".htaccess",
                                     // joined from x.van.css by the start-up pass
                                     "x.css"}))
        << harness.output();
    // Style sheets are always relative, even with "relativePaths" off; pages keep their links.
    EXPECT_EQ(read(out / "css/site.css"),
              "body { background: url(../img/a.png); }\nh1 { background: url('../img/b.png'); }\n"
              "h2 { background: url(//cdn/x.png); }\n");
    EXPECT_NE(read(out / "blog/post/index.html").find(std::string("<img src=\"") + kPlaceholderBaseUrl + "300x200\">"),
              std::string::npos);
    EXPECT_NE(read(out / "about/index.html").find("href=\"/about-us\""), std::string::npos);
    EXPECT_EQ(read(out / "about.html"), read(project.root / "about.html"));
    EXPECT_NE(read(out / "feed.xml").find("<rss"), std::string::npos);
    for (const auto& file : filesBelow(out))
        EXPECT_EQ(read(out / file).find("_vantrel_liverefresh"), std::string::npos) << file;
    EXPECT_EQ(project.stagingFolders(), 0u);
    EXPECT_EQ(harness.quit(), 0);
}

TEST(ExportProgram, RelativePathsMakePageLinksWorkFromDisk) {
    Project project([](ordered_json& s) { s["convertHtml"]["relativePaths"] = true; });
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();
    harness.send("export");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "100");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "200") << harness.output();
    const std::string about = read(project.root / "converted-html/about/index.html");
    EXPECT_NE(about.find("href=\"../about-us/index.html\""), std::string::npos) << about;
    EXPECT_NE(about.find("href=\"../contact/index.html\""), std::string::npos) << about;
    EXPECT_NE(about.find("href=\"../index.html\""), std::string::npos) << about;
    EXPECT_NE(about.find("href=\"../css/site.css\""), std::string::npos) << about;
    EXPECT_EQ(harness.quit(), 0);
}

TEST(ExportProgram, AMissingOutputFolderIsReportedAndLeavesNothing) {
    // A folder of the user's home outside the project (the program's HOME is the project's `home`).
    Project project;
    const fs::path missing = project.home.path() / "missing";
    project.change([&](ordered_json& s) { s["convertHtml"]["path"] = missing.string(); });
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();
    harness.send("export");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "100");
    const auto failed = nextExportReport(harness);
    EXPECT_EQ(failed.value("status", ""), "500");
    ASSERT_EQ(failed.value("compileErrors", ordered_json()).size(), 1u) << harness.output();
    const auto& issue = failed["compileErrors"][0];
    EXPECT_EQ(issue.value("filePath", ""), "Export");
    EXPECT_EQ(issue.value("exception", "").rfind("Export failed: ", 0), 0u) << issue.dump();
    EXPECT_EQ(failed.value("processedPaths", ordered_json()), ordered_json::array({"Export"}));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(project.stagingFolders(), 0u);
    // A later export that can finish clears the issue.
    fs::create_directory(missing);
    harness.send("export");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "100");
    const auto done = nextExportReport(harness);
    EXPECT_EQ(done.value("status", ""), "200") << harness.output();
    EXPECT_EQ(done.value("compileErrors", ordered_json()), ordered_json::array());
    EXPECT_TRUE(fs::exists(missing / "converted-html/index.html"));
    const std::string success = "notification: Successfully converted";
    EXPECT_EQ(harness.output().find(success), harness.output().rfind(success))
        << "one success, for the export that finished\n" << harness.output();
    EXPECT_EQ(harness.quit(), 0);
}

// The export empties and fills "converted-html" in the folder the settings name: only inside the
// project, or in the home folder where that folder holds nothing but an earlier export's files.
TEST(ExportProgram, TheSettingsSendTheExportOnlyWhereItEmptiesNothingOfTheUsers) {
    Project project;
    const fs::path site = project.home.path() / "site";
    const fs::path out = site / "converted-html";
    fs::create_directories(out);
    std::ofstream(out / "notes.txt") << "mine";
    project.change([&](ordered_json& s) { s["convertHtml"]["path"] = site.string(); });
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();
    // The issue of one export, "" when it finished.
    const auto exportOnce = [&] {
        harness.send("export");
        EXPECT_EQ(nextExportReport(harness).value("status", ""), "100");
        const auto report = nextExportReport(harness);
        const auto errors = report.value("compileErrors", ordered_json::array());
        return errors.empty() ? std::string() : errors[0].value("exception", "");
    };
    const std::string userFile = "Export failed: " + out.string() + " holds files the export did not make";

    // A file of the user's there: refused, the folder as it was.
    EXPECT_EQ(exportOnce().rfind(userFile, 0), 0u) << harness.output();
    EXPECT_EQ(filesBelow(out), std::set<std::string>{"notes.txt"});
    // Gone: exported, and again over its own files.
    fs::remove(out / "notes.txt");
    EXPECT_EQ(exportOnce(), "") << harness.output();
    EXPECT_TRUE(fs::exists(out / "index.html"));
    EXPECT_EQ(exportOnce(), "") << harness.output();
    // The user adds a file to the export: the next export leaves it and the export alone.
    std::ofstream(out / "CNAME") << "example.test";
    EXPECT_EQ(exportOnce().rfind(userFile + " (CNAME)", 0), 0u) << harness.output();
    EXPECT_EQ(read(out / "CNAME"), "example.test");
    EXPECT_TRUE(fs::exists(out / "index.html"));
    EXPECT_EQ(harness.quit(), 0);

    // Outside the project and the home folder, directly or through a link of the project: refused
    // whatever the folder holds, nothing of it removed or written.
    TempFolder elsewhere;
    fs::create_directories(elsewhere.path() / "converted-html");
    std::ofstream(elsewhere.path() / "converted-html" / "keep.txt") << "keep";
    fs::create_directory_symlink(elsewhere.path(), project.root / "out-link");
    for (const std::string& named : {elsewhere.path().string(), std::string("out-link")}) {
        project.change([&](ordered_json& s) { s["convertHtml"]["path"] = named; });
        Harness second(project.root, project.environment());
        ASSERT_TRUE(ready(second, project)) << second.output();
        second.send("export");
        EXPECT_EQ(nextExportReport(second).value("status", ""), "100");
        const auto refused = nextExportReport(second);
        EXPECT_EQ(refused.value("status", ""), "500") << named;
        EXPECT_NE(refused.dump().find("lies outside the project and the home folder"), std::string::npos) << refused.dump();
        EXPECT_EQ(filesBelow(elsewhere.path()), std::set<std::string>{"converted-html/keep.txt"}) << named;
        EXPECT_EQ(second.quit(), 0);
    }
}

TEST(ExportProgram, HostileKeysAndLinksWriteNothingOutside) {
    Project project;
    // A collection key and a link that climb out of the export.
    const fs::path marker = project.folder.path() / "marker";
    fs::create_directory(marker);
    {
        std::ofstream(project.root / "templates/contact.liquid", std::ios::trunc)
            << "<a href=\"/%2e%2e/%2e%2e/marker/x\">x</a><a href=\"/../../marker/y\">y</a>";
        std::ofstream(project.root / "collections/posts/evil.md")
            << "---\ntitle: E\nslug: ../../../marker/z\npublished: true\n---\nx\n";
    }
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();
    harness.send("export");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "100");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "200") << harness.output();
    EXPECT_TRUE(fs::is_empty(marker));
    EXPECT_TRUE(fs::exists(project.root / "converted-html/contact/index.html"));
    EXPECT_EQ(harness.quit(), 0);
}

TEST(ExportProgram, TwoExportsRunOneAfterTheOther) {
    Project project;
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();
    harness.send("export");
    harness.send("export");
    // "100", "100", then each export's "200" in turn: the second starts after the first ended.
    std::vector<std::string> statuses;
    while (statuses.size() < 4) {
        const auto report = nextExportReport(harness);
        if (report.is_null()) break;
        statuses.push_back(report.value("status", ""));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"100", "100", "200", "200"})) << harness.output();
    EXPECT_EQ(filesBelow(project.root / "converted-html").size(), 16u);  // with x.van.css's join
    EXPECT_EQ(harness.quit(), 0);
}

TEST(ExportProgram, QuitDuringAnExportLeavesNoStagingFolder) {
    Project project;
    Harness harness(project.root, project.environment());
    ASSERT_TRUE(ready(harness, project)) << harness.output();
    harness.send("export");
    ASSERT_EQ(nextExportReport(harness).value("status", ""), "100");
    EXPECT_EQ(harness.quit(), 0) << harness.output();
    EXPECT_EQ(project.stagingFolders(), 0u);
}
