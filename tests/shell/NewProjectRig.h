#pragma once
// The in-process rig of the new-project screen: the real shell, delegate and sheets over the
// delegate's doubles (private folders, recording opener), the real online service client on the
// service stand-in (GitHub listing, pictures and archives included), a recording panel double,
// and pictures of the screens in out/shots/newproject/.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>

#include "app/DelegateFixture.h"
#include "app/DelegateNewProjectPorts.h"
#include "app/DelegateWorkingViewPorts.h"
#include "app/QtShell.h"
#include "core/Utilities.h"
#include "platform/MainQueue.h"
#include "platform/QtSheets.h"
#include "service/ServiceStandIn.h"
#include "ui/RecordingPanels.h"
#include "ui/newproject/NewProjectViewController.h"

namespace vantrel::test {

// Made on each call, so a test can save pictures without preparing the folder.
inline std::filesystem::path newProjectShots() {
    auto folder = std::filesystem::path(VANTREL_SOURCE_DIR) / "out" / "shots" / "newproject";
    std::filesystem::create_directories(folder);
    return folder;
}

// A square of one colour, `side` pixels wide; at the default 8 the gallery test reads pixel (4,
// 4), the centre.
inline void writePng(const std::filesystem::path& file, QColor colour, int side = 8) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(file.string()), "PNG");
}

// `description` picks one of three shapes: a null pointer leaves the key out, a pointer to a JSON
// null writes "description": null, and anything else writes that value.
inline ordered_json repository(const std::string& name, const ordered_json* description) {
    ordered_json r = {{"name", name}, {"full_name", "TeamVantrelBoilerplates/" + name}};
    if (description) r["description"] = *description;
    return r;
}

struct NewProjectRig : DelegateDoubles {
    std::filesystem::path fixtures;
    std::unique_ptr<vantrel::testing::ServiceStandIn> standIn;
    std::unique_ptr<QtShell> qtShell;
    std::unique_ptr<QtSheets> qtSheets;
    RecordingPanels panels;
    std::unique_ptr<DelegateWorkingViewPorts> rowPorts;
    std::unique_ptr<DelegateNewProjectPorts> ports;

    // `prepare` may change the stand-in's fixture (standin.json as JSON, the folder) first.
    explicit NewProjectRig(const std::function<void(ordered_json&, const std::filesystem::path&)>& prepare = {}) {
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        fixtures = root / "service-fixtures";
        std::filesystem::copy(std::filesystem::path(VANTREL_FIXTURES) / "service", fixtures,
                              std::filesystem::copy_options::recursive);
        ordered_json data = *json::parse(Utilities::stringWithContentsOfFile((fixtures / "standin.json").string())).value;
        // L3: alpha, beta (description null), gamma (none); red pictures for alpha and gamma.
        const ordered_json alphaText = "A one-page starter", null = nullptr;
        // page-1.json is overwritten and page-2.json removed, so the listing ends after one page.
        std::ofstream(fixtures / "github" / "page-1.json")
            << ordered_json::array({repository("alpha", &alphaText), repository("beta", &null),
                                    repository("gamma", nullptr)})
                   .dump();
        std::filesystem::remove(fixtures / "github" / "page-2.json");
        // beta's picture file is absent; the gallery test expects its fetch to find nothing and
        // its thumbnail to stay empty.
        for (const char* name : {"alpha", "gamma"})
            writePng(fixtures / "files" / "raw" / "TeamVantrelBoilerplates" / name / "master" / "package.png",
                     QColor(255, 0, 0));
        if (prepare) prepare(data, fixtures);
        std::ofstream(fixtures / "standin.json") << data.dump(2);
        standIn = std::make_unique<vantrel::testing::ServiceStandIn>(fixtures);
        setEnv();

        const auto images = resources;
        QtShell::Resources r{[images](const std::string& n) { return (images / "images" / (n + ".png")).string(); },
                             (images / "Terms.html").string(), [] { return std::string(); },
                             [this]() -> WorkingViewPorts* { return rowPorts.get(); }};
        r.accountPorts = [this]() -> AccountPorts* { return wiring ? &wiring->accountPorts() : nullptr; };
        r.notifications = &center;
        r.panels = &panels;
        r.newProjectPorts = [this]() -> NewProjectPorts* { return ports.get(); };
        qtShell = std::make_unique<QtShell>(std::move(r));
        qtShell->mainWindow()->resize(900, 640);
        qtSheets = std::make_unique<QtSheets>(qtShell->mainWindow());
        shellInUse = qtShell.get();
        sheetsInUse = qtSheets.get();
        wire();
        rowPorts = std::make_unique<DelegateWorkingViewPorts>(*delegate);
        ports = std::make_unique<DelegateNewProjectPorts>(*delegate, *rowPorts, defaults, *qtSheets, panels, opener);
        // A stored session token: the listing test checks it is not sent to GitHub, and the
        // published-list test checks that it is sent as Authorization-Token.
        token.set("T1");  // ann's session
    }
    ~NewProjectRig() {
        unwire();
        qtShell.reset();
        ports.reset();
        for (const char* v : {"VANTREL_API_BASE_URL", "VANTREL_GITHUB_API_URL", "VANTREL_GITHUB_WEB_URL",
                              "VANTREL_GITHUB_RAW_URL", "VANTREL_ACCOUNT_SITE_URL", "VANTREL_HELP_URL"})
            ::unsetenv(v);
    }
    void setEnv() {
        ::setenv("VANTREL_API_BASE_URL", standIn->url("/v2").c_str(), 1);
        ::setenv("VANTREL_GITHUB_API_URL", standIn->url("/gh").c_str(), 1);
        ::setenv("VANTREL_GITHUB_WEB_URL", standIn->url().c_str(), 1);
        ::setenv("VANTREL_GITHUB_RAW_URL", standIn->url("/files/raw").c_str(), 1);
        ::setenv("VANTREL_ACCOUNT_SITE_URL", "https://account.example.test", 1);
        ::setenv("VANTREL_HELP_URL", "https://docs.example.test", 1);
    }

    // Each turn of the main queue also handles Qt events; returns false when `limit` passes first,
    // 20 s unless given.
    bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return MainQueue::runUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            limit);
    }
    NewProjectViewController* screen() const { return qtShell->newProjectScreen(); }
    QMessageBox* sheet() { return qtSheets->queue().current(qtShell->mainWindow()); }
    // Matches the path only, so requests with any query are returned; tests check the query
    // separately.
    std::vector<vantrel::testing::ServiceStandIn::Request> requestsTo(const std::string& path) const {
        std::vector<vantrel::testing::ServiceStandIn::Request> found;
        for (const auto& r : standIn->requests())
            if (r.path() == path) found.push_back(r);
        return found;
    }
    // Pending events are handled first so the grab shows the latest layout; the picture is saved
    // under `name`.
    QImage shot(const std::string& name) {
        QApplication::processEvents();
        QImage image = qtShell->mainWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(QString::fromStdString((newProjectShots() / (name + ".png")).string()));
        return image;
    }
};

}  // namespace vantrel::test
