// The whole program with no folder: the new-project screen lists the stand-in's gallery and asks
// for each entry's picture, and a stop ends the run cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "NewProjectRig.h"
#include "app/Launcher.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

TEST(NewProjectProgram, ListsTheGalleryWithPicturesAndStopsCleanly) {
    // The stand-in's fixtures as the rig makes them, served by a stand-in of this test.
    std::unique_ptr<vantrel::testing::ServiceStandIn> standIn;
    fs::path fixtures;
    {
        // A rig is built only to produce its fixture folder; the copy goes in the test's temporary
        // folder, named by process id, so it outlives the rig.
        NewProjectRig rig;
        fixtures = fs::path(::testing::TempDir()) / ("new-project-program-" + std::to_string(::getpid()));
        fs::remove_all(fixtures);
        fs::copy(rig.fixtures, fixtures, fs::copy_options::recursive);
    }
    // The rig's destructor unsets these same variables, so they are set only after its scope has
    // closed.
    standIn = std::make_unique<vantrel::testing::ServiceStandIn>(fixtures);
    ::setenv("VANTREL_API_BASE_URL", standIn->url("/v2").c_str(), 1);
    ::setenv("VANTREL_GITHUB_API_URL", standIn->url("/gh").c_str(), 1);
    ::setenv("VANTREL_GITHUB_WEB_URL", standIn->url().c_str(), 1);
    ::setenv("VANTREL_GITHUB_RAW_URL", standIn->url("/files/raw").c_str(), 1);

    Home home;
    fs::create_directories(home.defaultsFile().parent_path());
    // The defaults hold the current version number, as the in-process rigs set it.
    std::ofstream(home.defaultsFile()) << ordered_json{{"versionNumber", std::string("Version ") + VANTREL_VERSION}}.dump();
    {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started")) << app.log().toStdString();
        auto served = [&](const std::string& path) {
            for (const auto& r : standIn->requests())
                if (r.path() == path) return true;
            return false;
        };
        const bool listed = waitFor(
            [&] {
                return served("/gh/orgs/TeamVantrelBoilerplates/repos") &&
                       served("/files/raw/TeamVantrelBoilerplates/alpha/master/package.png") &&
                       served("/files/raw/TeamVantrelBoilerplates/beta/master/package.png") &&
                       served("/files/raw/TeamVantrelBoilerplates/gamma/master/package.png");
            },
            10000);
        EXPECT_TRUE(listed) << app.log().toStdString();
        EXPECT_FALSE(app.log().contains("not built yet: the new-project screen"));
        // 143 is 128 plus SIGTERM's 15: the status of a run that the signal ended.
        EXPECT_EQ(app.signalAndWait(SIGTERM), 143) << app.log().toStdString();
    }
    for (const char* v : {"VANTREL_API_BASE_URL", "VANTREL_GITHUB_API_URL", "VANTREL_GITHUB_WEB_URL",
                          "VANTREL_GITHUB_RAW_URL"})
        ::unsetenv(v);
    standIn.reset();
    fs::remove_all(fixtures);
}
