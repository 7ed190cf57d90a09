// "Export Site..." through the real Qt windows and the wired delegate: the menu item starts the
// export of the open project against a server of the test's own, the delegate reports "100"
// and "200", notifies, and shows the dashboard's tools pane 1.2 s later on the delegate's clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>

#include "app/DelegateFixture.h"
#include "app/QtShell.h"
#include "publish/RecordingServer.h"
#include "app/DelegateWorkingViewPorts.h"
#include "ui/ActionButtonCell.h"
#include "ui/WorkingViewController.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Fixture that puts the delegate doubles behind the Qt shell, opens a project containing one
// stylesheet and goes to the dashboard.
struct ExportMenuRig : DelegateDoubles {
    std::unique_ptr<DelegateWorkingViewPorts> ports;
    // The shell's resource lambda reads ports only when called, because ports is created in the
    // constructor after the delegate exists.
    std::unique_ptr<QtShell> qtShell =
        std::make_unique<QtShell>(QtShell::Resources{{}, {}, {}, [this] { return ports.get(); }});
    std::vector<ordered_json> reports;
    Observation watch;
    fs::path project = root / "project";

    ExportMenuRig() {
        // Pointed at the Qt shell before wire(), so the delegate is wired to the real windows.
        shellInUse = qtShell.get();
        wire();
        ports = std::make_unique<DelegateWorkingViewPorts>(*delegate);
        watch = delegate->observeReports([this](const ordered_json& r) { reports.push_back(r); });
        fs::create_directories(project / "css");
        // A root-absolute url; one folder deep in the export it must become "../img/a.png".
        std::ofstream(project / "css/site.css") << "a{background:url(/img/a.png)}";
        delegate->config().setRoot(project.string() + "/");
        delegate->applicationDidFinishLaunching();
        delegate->goToWorkingView();  // the dashboard, and the export menu item enabled
    }
    ~ExportMenuRig() { unwire(); }  // before the windows go

    // Spins the main queue for up to 30 s until any report has this status, comparing it as a JSON
    // value.
    bool reported(const std::string& status) {
        return MainQueue::runUntil(
            [&] {
                for (const auto& r : reports)
                    if (r.value("status", ordered_json()) == status) return true;
                return false;
            },
            std::chrono::seconds(30));
    }
    // The tools pane counts as shown when the dashboard's tools button is on.
    bool toolsPaneShown() { return qtShell->dashboard()->toolsButton()->isOn(); }
};

}  // namespace

TEST(ExportMenu, TheMenuItemExportsAndShowsTheToolsPaneLater) {
    ExportMenuRig rig;
    // The root page links to /about, so the export fetches both pages.
    RecordingServer server({{"/", {200, "text/html", "<html><body><a href=\"/about\">a</a></body></html>"}},
                            {"/about", {200, "text/html", "<html><body>about</body></html>"}}});
    rig.delegate->setProjectUrl(server.url());

    rig.qtShell->menuAction(MenuItem::ExportSite)->trigger();
    ASSERT_TRUE(rig.reported("200"));
    // Only "100" and "200" are kept, so no other report can break the comparison.
    std::vector<std::string> statuses;
    for (const auto& r : rig.reports)
        if (r.value("status", ordered_json()) == "100" || r.value("status", ordered_json()) == "200")
            statuses.push_back(r["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"100", "200"}));
    ASSERT_EQ(rig.notifier.notices.size(), 1u);
    EXPECT_EQ(rig.notifier.notices[0].title, "Successfully converted");
    EXPECT_EQ(rig.notifier.notices[0].message, "Converted and saved to the root of your project");
    EXPECT_TRUE(fs::exists(rig.project / "converted-html/index.html"));
    EXPECT_TRUE(fs::exists(rig.project / "converted-html/about.html")) << "no default name: pages stay as they are";
    std::ifstream sheet(rig.project / "converted-html/css/site.css");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sheet), {}), "a{background:url(../img/a.png)}");

    MainQueue::drain();  // the hub's issue list returns the dashboard to its issues pane first
    // At 1199 ms the pane is still hidden; one more millisecond reaches 1.2 s and shows it.
    rig.timers.advance(std::chrono::milliseconds(1199));
    EXPECT_FALSE(rig.toolsPaneShown());
    rig.timers.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(rig.toolsPaneShown());
}

TEST(ExportMenu, WithoutAPreviewServerTheExportReportsWhy) {
    ExportMenuRig rig;
    // An empty project URL means there is no preview server.
    rig.delegate->setProjectUrl("");
    rig.qtShell->menuAction(MenuItem::ExportSite)->trigger();
    ASSERT_TRUE(rig.reported("500"));
    const auto& failed = rig.reports.back();
    ASSERT_EQ(failed["compileErrors"].size(), 1u);
    EXPECT_EQ(failed["compileErrors"][0].value("filePath", ""), "Export");
    EXPECT_EQ(failed["compileErrors"][0].value("exception", ""), "Export failed: the preview server is not running");
    // No success notice is posted on this path.
    for (const auto& notice : rig.notifier.notices) EXPECT_NE(notice.title, "Successfully converted");
    MainQueue::drain();
    // Even after the full 1.2 s, a failed export leaves the tools pane hidden.
    rig.timers.advance(std::chrono::milliseconds(1200));
    EXPECT_FALSE(rig.toolsPaneShown());
}
