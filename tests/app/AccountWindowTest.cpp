// The account window in the real shell, driven through the delegate: "Log Out" from the menu
// lands on the login screen, and a sign-in through the real client against the service stand-in
// stores the session in the credential store only and routes to the new-project screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>

#include "ShotsSupport.h"
#include "app/DelegateFixture.h"
#include "app/QtShell.h"
#include "core/QueryPairs.h"
#include "core/Utilities.h"
#include "platform/MainQueue.h"
#include "service/ServiceStandIn.h"
#include "ui/ColouredButtonCell.h"
#include "ui/account/WhiteLoginViewController.h"
#include "ui/forms/FloatingLabelFields.h"
#include "ui/forms/ValidationViews.h"
#include "app/DelegateWorkingViewPorts.h"
#include "ui/RecordingNewProjectPorts.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// The stand-in's fixture with the accounts of these checks added, in a folder of the test's own.
fs::path accountFixtures(const fs::path& root) {
    // The fixtures are copied into this rig's own root, so adding an account here leaves the
    // shared fixture folder untouched. The copied folder sits under the root that `filesUnder`
    // scans, which is why that scan skips any path containing "service-fixtures".
    const fs::path dir = root / "service-fixtures";
    fs::copy(fs::path(VANTREL_FIXTURES) / "service", dir, fs::copy_options::recursive);
    // ordered_json keeps the keys in the order they were read, so the file written back below
    // lists them as the fixture did, with the new account appended to "accounts".
    ordered_json data = *json::parse(Utilities::stringWithContentsOfFile((dir / "standin.json").string())).value;
    // The sign-in test expects these values: token "T-123" in the token store, userId 42 as the
    // "userid" default, and bucket "b". The password contains '&' and a space, so the test also
    // checks that it survives the form encoding of the request body.
    data["accounts"].push_back({{"email", "bob@example.test"},
                                {"username", "bob"},
                                {"password", "p&ss w0rd"},
                                {"token", "T-123"},
                                {"userId", 42},
                                {"amazonBucket", "b"},
                                {"amazonUrl", "u"},
                                {"avatar", "a.png"}});
    std::ofstream(dir / "standin.json") << data.dump(2);
    return dir;
}

// The cells name their click colour `click`: the button's own click is QAbstractButton's.
void press(QAbstractButton* button) { button->click(); }

struct AccountWindowRig : DelegateDoubles {
    std::unique_ptr<vantrel::testing::ServiceStandIn> standIn;
    std::unique_ptr<QtShell> qtShell;
    std::unique_ptr<DelegateWorkingViewPorts> rowPorts;
    std::unique_ptr<RecordingNewProjectPorts> newProjectPorts;

    AccountWindowRig() {
        defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);
        standIn = std::make_unique<vantrel::testing::ServiceStandIn>(accountFixtures(root));
        ::setenv("VANTREL_API_BASE_URL", standIn->url("/v2").c_str(), 1);
        const auto images = resources;
        QtShell::Resources r{[images](const std::string& n) { return (images / "images" / (n + ".png")).string(); },
                             (images / "Terms.html").string(), [] { return std::string(); }, {}};
        // The ports are handed over as lambdas that are read later. accountPorts yields null until
        // wire() has made the wiring, and newProjectPorts yields null until the member is set
        // below.
        r.accountPorts = [this]() -> AccountPorts* { return wiring ? &wiring->accountPorts() : nullptr; };
        r.notifications = &center;
        r.newProjectPorts = [this]() -> NewProjectPorts* { return newProjectPorts.get(); };
        qtShell = std::make_unique<QtShell>(std::move(r));
        // The shell is registered before wire(), so the wiring it builds sees this shell.
        shellInUse = qtShell.get();
        wire();
        // rowPorts needs the delegate that wire() creates, and newProjectPorts needs rowPorts, so
        // both come after wire() in this order.
        rowPorts = std::make_unique<DelegateWorkingViewPorts>(*delegate);
        newProjectPorts = std::make_unique<RecordingNewProjectPorts>(*rowPorts, sheets);
    }
    ~AccountWindowRig() {
        unwire();
        qtShell.reset();
        ::unsetenv("VANTREL_API_BASE_URL");
    }
    // Each pass handles pending Qt events and then tests the condition. The result is false if 20
    // s pass first, and the tests assert on that result rather than hanging.
    bool spinUntil(const std::function<bool()>& done) {
        return MainQueue::runUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            std::chrono::seconds(20));
    }
    // This returns null while the account window has no stacked widget, or while its current page
    // is not the login controller. Waiting for non-null therefore waits until the login page is
    // showing.
    WhiteLoginViewController* login() const {
        auto* stack = qtShell->accountWindow()->findChild<QStackedWidget*>();
        return stack ? qobject_cast<WhiteLoginViewController*>(stack->currentWidget()) : nullptr;
    }
    // An empty name means no main screen is showing, so it never matches a controller's object
    // name.
    std::string currentMainScreen() const {
        auto* screen = qtShell->currentScreen();
        return screen ? screen->objectName().toStdString() : "";
    }
    void logOutFromTheMenu() {
        delegate->applicationDidFinishLaunching();
        qtShell->logoutAction()->trigger();
        sheets.endFront(kAlertFirstButtonReturn);  // "Logout" on the offline warning, when it came
    }
    // Every regular file's text is joined into one string, so a single find can prove a value
    // appears in no file. The copied fixtures are left out because they hold the account's token
    // and password on purpose.
    std::string filesUnder(const fs::path& folder) const {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().string().find("service-fixtures") == std::string::npos)
                all += Utilities::stringWithContentsOfFile(e.path().string());
        return all;
    }
};

}  // namespace

TEST(account_window, LogOutFromTheMenuShowsTheLoginScreen) {
    AccountWindowRig rig;
    // A session is planted first, so the check below shows that logging out removed it.
    rig.token.set("old-session");
    rig.logOutFromTheMenu();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.login() != nullptr; }));
    EXPECT_TRUE(rig.qtShell->accountWindow()->isVisible());
    EXPECT_FALSE(rig.qtShell->mainWindow()->isVisible());
    EXPECT_FALSE(rig.token.get()) << "the session is gone";
    EXPECT_TRUE(rig.login()->email()->text().isEmpty());

    // The menu titles are checked, and a shot of the login window is saved to the shots folder.
    EXPECT_EQ(rig.qtShell->showHelpAction()->text(), "Vantrel Help");
    EXPECT_EQ(rig.qtShell->showAccountAction()->text(), "Account...");
    rig.qtShell->accountWindow()->grab().save(QString::fromStdString((shotsFolder() / "account-login.png").string()));
}

TEST(account_window, SignInStoresTheSessionInTheCredentialStoreOnlyAndRoutes) {
    AccountWindowRig rig;
    rig.logOutFromTheMenu();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.login() != nullptr; }));
    WhiteLoginViewController* login = rig.login();
    // The username goes into the email field. The request's "usernameoremail" field must carry it
    // unchanged.
    login->email()->setText("bob");
    login->password()->setText("p&ss w0rd");
    press(login->loginButton());
    // The sign-in is first awaited as the account window closing, and then as the main window
    // routing to the new-project screen.
    ASSERT_TRUE(rig.spinUntil([&] { return !rig.qtShell->accountWindow()->isVisible(); }));
    ASSERT_TRUE(rig.spinUntil([&] { return rig.currentMainScreen() == "NewProjectViewController"; }));

    const auto requests = rig.standIn->requests();
    const auto sent = std::find_if(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.path() == "/v2/applicationauthentication"; });
    ASSERT_NE(sent, requests.end());
    // splitQueryPairs decodes the form body, so the '&' and space in the password are compared in
    // decoded form.
    const ordered_json fields = splitQueryPairs(sent->body);
    EXPECT_EQ(fields.value("usernameoremail", ""), "bob");
    EXPECT_EQ(fields.value("password", ""), "p&ss w0rd");

    // The token lives only in the token store. The defaults get the username, the user id as the
    // string "42" and the bucket, but no "token" key.
    EXPECT_EQ(rig.token.get(), "T-123");
    EXPECT_EQ(rig.defaults.string("username"), "bob");
    EXPECT_EQ(rig.defaults.string("userid"), "42");
    EXPECT_EQ(rig.defaults.string("amazonbucket"), "b");
    EXPECT_FALSE(rig.defaults.value("token"));
    // The scan covers the whole test root, which includes the defaults and any data files the
    // program wrote.
    const std::string files = rig.filesUnder(rig.root);
    EXPECT_EQ(files.find("T-123"), std::string::npos) << "the token is in no file";
    EXPECT_EQ(files.find("p&ss w0rd"), std::string::npos) << "the password is in no file";
}

TEST(account_window, RefusalsAndAnUnreachableService) {
    AccountWindowRig rig;
    rig.logOutFromTheMenu();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.login() != nullptr; }));
    WhiteLoginViewController* login = rig.login();
    // The spinner showing right after the press means the request is still pending. signIn returns
    // whether the spinner went away within 20 s, that is, whether an answer arrived.
    auto signIn = [&](const char* user) {
        login->email()->setText(user);
        login->password()->setText("whatever");
        press(login->loginButton());
        EXPECT_TRUE(login->spinnyView()->isVisibleTo(login)) << "waiting for the answer";
        return rig.spinUntil([&] { return !login->spinnyView()->isVisibleTo(login); });
    };
    using vantrel::testing::Forced;
    // The HTTP status is 200, but the body's Status is 401. The body's Message becomes the
    // warning, and its https Url is passed to the opener.
    rig.standIn->force("/v2/applicationauthentication",
                       Forced::answer(200, R"({"Status":401,"Message":"Wrong password","Url":"https://vantrel.test/help"})",
                                      {{"Content-Type", "application/json"}}));
    ASSERT_TRUE(signIn("eve"));
    EXPECT_EQ(login->validationWarning()->text(), "Wrong password");
    EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"https://vantrel.test/help"});

    // A file: Url in the refusal is not opened, so the opener still holds only the first address.
    rig.standIn->force("/v2/applicationauthentication",
                       Forced::answer(200, R"({"Message":"No","Url":"file:///etc/passwd"})",
                                      {{"Content-Type", "application/json"}}));
    ASSERT_TRUE(signIn("mal"));
    EXPECT_EQ(login->validationWarning()->text(), "No");
    EXPECT_EQ(rig.opener.opened.size(), 1u) << "a file address is not opened";

    rig.standIn->stop();
    ASSERT_TRUE(signIn("bob"));
    EXPECT_EQ(login->validationWarning()->text(), "We could not connect to the Vantrel servers");
}
