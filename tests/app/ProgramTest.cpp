// The real program, started with its own home: first launch, opening folders, a second start
// handing its folder to the running one, and quitting on SIGTERM.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Launcher.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {
const std::string kVersion = std::string("Version ") + VANTREL_VERSION;
}

TEST(Program, FirstLaunchStoresOnlyTheVersionAndQuitsCleanly) {
    Home home;
    {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started")) << app.log().toStdString();
        EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
    }
    EXPECT_EQ(home.defaults(), ordered_json({{"versionNumber", kVersion}}));
    const auto before = fs::last_write_time(home.defaultsFile());
    {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started"));
        EXPECT_EQ(app.signalAndWait(SIGINT), 0);
    }
    EXPECT_EQ(home.defaults(), ordered_json({{"versionNumber", kVersion}}));
    EXPECT_EQ(fs::last_write_time(home.defaultsFile()), before) << "a second run leaves the file alone";
}

TEST(Program, OpensAFolderAndASecondStartHandsItOver) {
    Home home;
    fs::create_directories(home.root / "c" / "Vantrel");
    std::ofstream(home.defaultsFile()) << ordered_json({{"versionNumber", kVersion}}).dump();
    const auto site = home.root / "p" / "site";
    fs::create_directories(site);
    std::ofstream(site / "vantrel.json") << R"({"projectName":"Shop","type":"vantrel"})";
    const auto other = home.root / "p" / "other";
    fs::create_directories(other);
    std::ofstream(other / "vantrel.json") << R"({"projectName":"Other","type":"vantrel"})";

    Vantrel first(home, {QString::fromStdString(other.string() + "//")});
    ASSERT_TRUE(first.waitForLog("started")) << first.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return home.defaults().value("workingDirectory", "") == other.string() + "/"; }))
        << home.defaults().dump();

    Vantrel second(home, {"site"}, home.root / "p");
    EXPECT_EQ(second.waitForExit(), 0) << second.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return home.defaults().value("workingDirectory", "") == site.string() + "/"; }))
        << home.defaults().dump();
    EXPECT_TRUE(waitFor([&] {
        auto settings = json::parseFile(site / "vantrel.json");
        return settings && settings.value->value("convertHtml", ordered_json()) == ordered_json({{"relativePaths", false}});
    }));

    const auto pid = first.pid();
    EXPECT_EQ(first.signalAndWait(SIGTERM), 0);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "no process left";
    auto recent = json::parseFile(home.root / "d" / "Vantrel" / "recent-documents.json");
    ASSERT_TRUE(recent);
    EXPECT_EQ(*recent.value, ordered_json({site.string(), other.string()}));
}

TEST(Program, ARefusedSettingsFileShowsTheSheetAndIsLeftAsItWas) {
    // The real checker and loader. A file 100,000 levels deep once crashed the program; a
    // shallower one was rewritten pretty-printed, its size growing with the square of the depth
    // (30,000 levels gave 1.8 GB); the file of the wrong kind was rewritten with a key it never
    // had before its sheet came up.
    const auto nestedIn = [](size_t depth) {
        return R"({"projectName":"P","type":"vantrel","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        std::string details;  // in the sheet's text
        std::string logged;   // in the log before the sheet, when not empty
    } cases[] = {
        {"deep", nestedIn(100000), "nesting", "problem with vantrel.json: nesting too deep at line 1, column 552: "
                                               "more than 512 levels of arrays and objects"},
        {"deep enough to pretty-print into megabytes", nestedIn(2000), "nesting",
         "problem with vantrel.json: nesting too deep"},
        {"kind", "{\"projectName\": 5, \"type\": \"vantrel\", \"ignoreDir\": \"build,dist\"}",
         "More details: \"projectName\" must be a text", ""},
    };
    for (const auto& c : cases) {
        Home home;
        fs::create_directories(home.root / "c" / "Vantrel");
        std::ofstream(home.defaultsFile()) << ordered_json({{"versionNumber", kVersion}}).dump();
        const auto site = home.root / "p" / "site";
        fs::create_directories(site);
        std::ofstream(site / "vantrel.json", std::ios::binary) << c.text;

        Vantrel app(home, {QString::fromStdString(site.string())});
        ASSERT_TRUE(app.waitForLog("sheet: There is a problem with your vantrel.json")) << c.name << "\n"
                                                                                        << app.log().toStdString();
        const std::string log = app.log().toStdString();
        const std::string sheet = log.substr(log.find("sheet: There is a problem"));
        EXPECT_NE(sheet.substr(0, sheet.find('\n')).find(c.details), std::string::npos) << c.name << ": " << sheet;
        if (!c.logged.empty()) EXPECT_LT(log.find(c.logged), log.find("sheet: ")) << c.name << ": " << log;
        EXPECT_EQ(log.find("preview at "), std::string::npos) << c.name;
        EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << c.name << ": " << app.log().toStdString();
        std::ifstream in(site / "vantrel.json", std::ios::binary);
        const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(after == c.text) << c.name << ": the file is now " << after.size() << " bytes";
    }
}
