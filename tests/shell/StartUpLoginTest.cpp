// A start without a session: the login screen shows in the account window beside the main
// window, and a project handed over at launch is served all the same; with a session, or before
// the terms are agreed to, the account window holds no login screen.
#include <gtest/gtest.h>

#include <QScreen>

#include <algorithm>

#include "AccountRig.h"
#include "platform/doubles/MemoryCredentialStore.h"

using namespace vantrel;
using namespace vantrel::test;

TEST(StartUpLogin, WithoutASessionTheLoginShowsBesideTheServedProject) {
    AccountRig rig;
    const std::string site = rig.project("site");
    rig.launch({site});
    ASSERT_TRUE(rig.spinUntil([&] { return rig.login() && rig.mainScreen() == "WorkingViewController"; }))
        << "login: " << (rig.login() != nullptr) << ", main: " << rig.mainScreen();
    const http::ClientResponse page = rig.preview();
    EXPECT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "<h1>shop</h1>");

    QWidget* main = rig.qtShell->mainWindow();
    QWidget* account = rig.qtShell->accountWindow();
    EXPECT_TRUE(main->isVisible()) << "the project stays in view";
    // Beside the main window when the screen has room for both (kept on the screen otherwise).
    const QRect screen = main->screen()->availableGeometry();
    if (screen.width() >= main->frameGeometry().width() + account->frameGeometry().width())
        EXPECT_FALSE(account->frameGeometry().intersects(main->frameGeometry()))
            << "beside the main window, not over it";
    EXPECT_TRUE(rig.login()->email()->text().isEmpty());
    EXPECT_TRUE(rig.sent("/v2/applicationauthentication").empty()) << "nothing is asked of the service";
}

TEST(StartUpLogin, WithoutAProjectTheLoginShowsOverTheNewProjectScreen) {
    AccountRig rig;
    ASSERT_TRUE(rig.launchSignedOut());
    EXPECT_EQ(rig.mainScreen(), "NewProjectViewController");
    EXPECT_FALSE(rig.defaults.string("workingDirectory"));
}

TEST(StartUpLogin, WithASessionTheAccountWindowStaysClosed) {
    auto store = std::make_shared<vantrel::testing::MemoryCredentialStore>();
    SessionToken kept(store);
    kept.set("T-earlier");
    AccountRig rig(&kept);
    rig.launch();
    auto reads = [&] {
        const auto calls = store->calls();
        return std::count(calls.begin(), calls.end(), "read token");
    };
    ASSERT_TRUE(rig.spinUntil([&] { return reads() > 0; })) << "the start-up looks for the session";
    MainQueue::drain();
    QApplication::processEvents();
    EXPECT_FALSE(rig.qtShell->accountWindow()->isVisible());
    EXPECT_EQ(rig.mainScreen(), "NewProjectViewController");
}

TEST(StartUpLogin, AFirstLaunchShowsTheLoginOnlyOnceTheTermsAreAgreedTo) {
    AccountRig rig;
    rig.defaults.remove("versionNumber");
    rig.launch();
    ASSERT_TRUE(rig.qtShell->termsController());
    MainQueue::drain();
    QApplication::processEvents();
    EXPECT_FALSE(rig.login()) << "the terms come first";
    EXPECT_EQ(rig.mainScreen(), "");

    rig.delegate->agreeTerms();
    ASSERT_TRUE(rig.spinUntil([&] { return rig.login() != nullptr; }));
    EXPECT_EQ(rig.mainScreen(), "NewProjectViewController");
    EXPECT_EQ(rig.defaults.string("termsandconditions1"), "agreed");
}
