// The real program, started with its own home: first launch, opening folders, a second start
// handing its folder to the running one, and quitting on SIGTERM.
#include <gtest/gtest.h>

#include <fstream>

#include "Launcher.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {
// The exact value the program is expected to store under versionNumber, built from the compiled-in
// VANTREL_VERSION so the expectations follow whatever version is built.
const std::string kVersion = std::string("Version ") + VANTREL_VERSION;
}

// Two runs on one home: the first must leave defaults holding nothing but versionNumber, and the
// second must not write the file at all, which is checked through its modification time rather
// than its content.
TEST(Program, FirstLaunchStoresOnlyTheVersionAndQuitsCleanly) {
    Home home;
    {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started")) << app.log().toStdString();
        EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
    }
    EXPECT_EQ(home.defaults(), ordered_json({{"versionNumber", kVersion}}));
    // Taken before the second run because equal content alone would not show that the file was
    // left unwritten; any rewrite would move this timestamp.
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
    // Defaults are seeded with the current version so this start is not treated as a first launch.
    std::ofstream(home.defaultsFile()) << ordered_json({{"versionNumber", kVersion}}).dump();
    const auto site = home.root / "p" / "site";
    fs::create_directories(site);
    std::ofstream(site / "vantrel.json") << R"({"projectName":"Shop","type":"vantrel"})";
    const auto other = home.root / "p" / "other";
    fs::create_directories(other);
    std::ofstream(other / "vantrel.json") << R"({"projectName":"Other","type":"vantrel"})";

    // Passed with a doubled trailing slash; the expectation below wants exactly one trailing
    // slash, so the program normalises the path it stores.
    Vantrel first(home, {QString::fromStdString(other.string() + "//")});
    ASSERT_TRUE(first.waitForLog("started")) << first.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return home.defaults().value("workingDirectory", "") == other.string() + "/"; }))
        << home.defaults().dump();

    // A relative name resolved against the working directory home.root/p; this start is expected
    // to exit 0 after handing the folder to the first instance, which then switches to it.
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
    // Signal 0 only probes for the process, so a non-zero result means the pid no longer exists.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "no process left";
    auto recent = json::parseFile(home.root / "d" / "Vantrel" / "recent-documents.json");
    ASSERT_TRUE(recent);
    // Most recent first and stored without the trailing slash: site was opened last, then other.
    EXPECT_EQ(*recent.value, ordered_json({site.string(), other.string()}));
}
