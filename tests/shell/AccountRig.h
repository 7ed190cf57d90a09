#pragma once
// The account screens in the whole shell, in process: the real windows (QtShell), the delegate as
// the program wires it, the real client against the service stand-in (with the accounts of
// tests/fixtures/service/accounts.json), the program's own preview server makers, recording
// sheets, opener, analytics and file sheet, and a private support folder for the avatar files.
// The session token is kept in memory unless a test hands the rig another store.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>

#include "app/DelegateFixture.h"
#include "app/DelegateNewProjectPorts.h"
#include "app/DelegateWorkingViewPorts.h"
#include "app/QtShell.h"
#include "core/QueryPairs.h"
#include "core/Utilities.h"
#include "platform/MainQueue.h"
#include "platform/TestEnv.h"
#include "platform/http/Client.h"
#include "service/ServiceStandIn.h"
#include "ui/ColouredButtonCell.h"
#include "ui/Screen.h"
#include "ui/WorkingViewController.h"
#include "ui/account/AccountDoubles.h"
#include "ui/account/WhiteLoginViewController.h"
#include "ui/account/WhiteSignupViewController.h"
#include "ui/forms/FloatingLabelFields.h"
#include "ui/forms/ValidationViews.h"
#include "ui/placeholders/PlaceholderScreen.h"

namespace vantrel::test {

// Sets an environment variable for the rig's life and puts the earlier value back.
using vantrel::testing::ScopedEnv;

// A port of 127.0.0.1 that nothing listens on now.
inline int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// A click on a button (the coloured cells name their click colour `click`).
inline void press(QAbstractButton* button) { button->click(); }

struct AccountRig : DelegateDoubles {
    std::unique_ptr<vantrel::testing::ServiceStandIn> standIn;
    RecordingPanels panels;
    std::unique_ptr<DelegateWorkingViewPorts> dashboardPorts;
    std::unique_ptr<DelegateNewProjectPorts> newProjectPorts;
    std::unique_ptr<QtShell> qtShell;
    ScopedEnv apiBase;
    ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data-home").string()};

    // `keptIn`: the session token kept elsewhere (null: in the memory store of the doubles).
    explicit AccountRig(SessionToken* keptIn = nullptr)
        : apiBase("VANTREL_API_BASE_URL", startStandIn()) {
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        token.remove();  // nobody signed in
        const auto images = resources;
        QtShell::Resources r{[images](const std::string& n) { return (images / "images" / (n + ".png")).string(); },
                             (images / "Terms.html").string(), [] { return std::string(); }, {}};
        r.workingPorts = [this] { return dashboardPorts.get(); };
        r.newProjectPorts = [this]() -> NewProjectPorts* { return newProjectPorts.get(); };
        r.accountPorts = [this]() -> AccountPorts* { return wiring ? &wiring->accountPorts() : nullptr; };
        r.panels = &panels;
        r.notifications = &center;
        qtShell = std::make_unique<QtShell>(std::move(r));
        shellInUse = qtShell.get();
        if (keptIn) tokenInUse = keptIn;
        wire(useProgramMakers());
        dashboardPorts = std::make_unique<DelegateWorkingViewPorts>(*delegate);
        newProjectPorts =
            std::make_unique<DelegateNewProjectPorts>(*delegate, *dashboardPorts, defaults, *sheetsInUse, panels, opener);
    }
    ~AccountRig() {
        unwire();  // the servers and the client's workers stop before the windows go
        dashboardPorts.reset();
        qtShell.reset();
        newProjectPorts.reset();
    }

    // Turns the main loop until `done` holds (false after 20 s).
    bool spinUntil(const std::function<bool()>& done) {
        return MainQueue::runUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            std::chrono::seconds(20));
    }
    // Start-up as the program runs it, with the folders handed over at launch.
    void launch(const std::vector<std::string>& folders = {}) {
        delegate->applicationDidFinishLaunching();
        for (const auto& f : folders) delegate->applicationOpenFile(f);
    }
    // Start-up, then the login screen, which shows once the token was found missing.
    WhiteLoginViewController* launchSignedOut() {
        launch();
        return spinUntil([&] { return login() != nullptr; }) ? login() : nullptr;
    }

    template <class T>
    T* accountScreen() const {
        if (!qtShell->accountWindow()->isVisible()) return nullptr;
        auto* stack = qtShell->accountWindow()->findChild<QStackedWidget*>();
        return stack ? qobject_cast<T*>(stack->currentWidget()) : nullptr;
    }
    WhiteLoginViewController* login() const { return accountScreen<WhiteLoginViewController>(); }
    WhiteSignupViewController* signup() const { return accountScreen<WhiteSignupViewController>(); }
    // The main window's screen: a stand-in's name or the screen's class name.
    std::string mainScreen() const {
        if (!qtShell->mainWindow()->isVisible()) return "";
        if (auto* s = qobject_cast<PlaceholderScreen*>(qtShell->currentScreen())) return s->screenName();
        if (!qtShell->currentScreen()) return "";
        std::string name = qtShell->currentScreen()->metaObject()->className();
        if (name.rfind("vantrel::", 0) == 0) name.erase(0, 9);
        return name;
    }

    void signIn(const char* user, const char* password) {
        WhiteLoginViewController* screen = login();
        screen->email()->setText(QString::fromUtf8(user));
        screen->password()->setText(QString::fromUtf8(password));
        press(screen->loginButton());
    }

    // The form fields of the stand-in's requests to `path`, in order.
    std::vector<ordered_json> sent(const std::string& path) const {
        std::vector<ordered_json> all;
        for (const auto& r : standIn->requests())
            if (r.path() == path) all.push_back(splitQueryPairs(r.body));
        return all;
    }

    // A project folder under the rig's root: `files` maps relative paths to their text.
    std::string folder(const std::string& name, const std::map<std::string, std::string>& files) {
        const auto dir = root / name;
        std::filesystem::create_directories(dir);
        for (const auto& [rel, text] : files) {
            std::filesystem::create_directories((dir / rel).parent_path());
            std::ofstream(dir / rel) << text;
        }
        return dir.string();
    }
    // A full project served on a free port of 127.0.0.1.
    std::string project(const std::string& name) {
        return folder(name, {{"vantrel.json", R"({"projectName":"Shop","type":"vantrel","serverHostname":"127.0.0.1",)"
                                                  R"("serverPort":)" +
                                                  std::to_string(freePort()) + "}"},
                             {"index.html", "<h1>shop</h1>"}});
    }
    // The preview's answer for the project's page, or its failure.
    http::ClientResponse preview() const { return http::Client::get(delegate->projectUrl() + "/index.html"); }

    // Every regular file under the rig's folders (the stand-in's fixtures aside) holding `text`.
    std::vector<std::string> filesHolding(const std::string& text) const {
        std::vector<std::string> hits;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file() || e.path().string().find("service-fixtures") != std::string::npos) continue;
            if (Utilities::stringWithContentsOfFile(e.path().string()).find(text) != std::string::npos)
                hits.push_back(e.path().string());
        }
        return hits;
    }

private:
    std::string startStandIn() {
        const auto dir = root / "service-fixtures";
        std::filesystem::copy(std::filesystem::path(VANTREL_FIXTURES) / "service", dir,
                              std::filesystem::copy_options::recursive);
        ordered_json data = *json::parse(Utilities::stringWithContentsOfFile((dir / "standin.json").string())).value;
        const ordered_json accounts =
            *json::parse(Utilities::stringWithContentsOfFile((dir / "accounts.json").string())).value;
        for (const auto& account : accounts) data["accounts"].push_back(account);
        std::ofstream(dir / "standin.json") << data.dump(2);
        standIn = std::make_unique<vantrel::testing::ServiceStandIn>(dir);
        return standIn->url("/v2");
    }
};

}  // namespace vantrel::test
