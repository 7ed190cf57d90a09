// Signing in and signing up in the whole shell against the service stand-in: where the session
// and the account values go, where each answer routes, what a wake of the login screen keeps,
// and the avatar pictures reaching the storage stand-in.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <QUrl>

#include <set>

#include "AccountRig.h"
#include "platform/CredentialStore.h"
#include "platform/s3/S3StandIn.h"
#include "platform/KeyringSupport.h"
#include "ui/account/DropImageView.h"
#include "ui/account/PictureFixtures.h"
#include "ui/support/Spinner.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

using vantrel::testing::insideTestKeyring;
using vantrel::testing::secretToolLookup;

namespace {

// isVisibleTo asks whether the bubble would show if screen were shown, so the result does not
// depend on the window being on a display.
bool bubbleShown(QWidget* screen, ValidationWarning* bubble) { return bubble->isVisibleTo(screen); }

}  // namespace

// Runs only inside the private keyring. The token is removed before and after, so the test starts
// with none and the last check proves that remove clears it.
TEST(AccountFlow, SignInKeepsTheSessionInTheKeyringAndTheAccountInTheDefaults) {
    if (!insideTestKeyring()) GTEST_SKIP() << "needs the private keyring of tests/with-keyring.sh";
    SessionToken keyring(std::make_shared<SecretServiceStore>());
    keyring.remove();
    {
        AccountRig rig(&keyring);
        ASSERT_TRUE(rig.launchSignedOut());
        rig.signIn("bob", "p&ss w0rd");
        ASSERT_TRUE(rig.spinUntil([&] { return !rig.qtShell->accountWindow()->isVisible(); }));
        ASSERT_TRUE(rig.spinUntil([&] { return rig.mainScreen() == "NewProjectViewController"; }));

        // Exactly one authentication request is sent; its password, with & and a space, arrives
        // unchanged.
        const auto sent = rig.sent("/v2/applicationauthentication");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value("usernameoremail", ""), "bob");
        EXPECT_EQ(sent[0].value("password", ""), "p&ss w0rd");
        // The token from the service's answer ends up in the keyring.
        EXPECT_EQ(secretToolLookup(), "T-123");

        // The defaults as the file holds them.
        const ordered_json stored = *json::parse(Utilities::stringWithContentsOfFile(
                                                     (rig.root / "config" / "defaults.json").string()))
                                         .value;
        EXPECT_EQ(stored.value("username", ""), "bob");
        EXPECT_EQ(stored.value("userid", ""), "42") << "a number is stored as its digits";
        EXPECT_EQ(stored.value("amazonbucket", ""), "b");
        EXPECT_EQ(stored.value("amazonurl", ""), "u");
        EXPECT_EQ(stored.value("avatar", ""), "a.png");
        // The token is neither a defaults key nor in any file under the rig's root, and neither is
        // the password.
        EXPECT_FALSE(stored.contains("token"));
        EXPECT_EQ(rig.filesHolding("T-123"), std::vector<std::string>{});
        EXPECT_EQ(rig.filesHolding("p&ss w0rd"), std::vector<std::string>{});
    }
    keyring.remove();
    EXPECT_EQ(secretToolLookup(), "");
}

// Where a sign-in leads, by the remembered folder.
TEST(AccountFlow, SignInRoutesByTheRememberedFolder) {
    // Each case builds its folder inside the rig and names the screen that sign-in should lead to.
    struct Case {
        const char* name;
        std::function<std::string(AccountRig&)> folder;  // "" leaves no folder remembered
        const char* screen;
    };
    const Case cases[] = {
        {"nothing remembered", [](AccountRig&) { return std::string(); }, "NewProjectViewController"},
        {"a project", [](AccountRig& r) { return r.project("site"); }, "WorkingViewController"},
        {"unloadable settings",
         [](AccountRig& r) { return r.folder("broken", {{"vantrel.json", R"({"projectDescription":"x"})"}}); },
         "NewProjectViewController"},
        {"only a page", [](AccountRig& r) { return r.folder("plain", {{"index.html", "<p>hi</p>"}}); },
         "SimpleDialogViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountRig rig;
        ASSERT_TRUE(rig.launchSignedOut());
        const std::string folder = c.folder(rig);
        // The folder is remembered after launch but before sign-in, with a trailing slash.
        if (!folder.empty()) rig.defaults.setString("workingDirectory", folder + "/");
        rig.signIn("bob", "p&ss w0rd");
        ASSERT_TRUE(rig.spinUntil([&] { return !rig.qtShell->accountWindow()->isVisible(); }));
        const bool broken = std::string(c.name) == "unloadable settings";
        // Unloadable settings end at a problem sheet with no project server, so the screen check
        // is skipped.
        if (broken) {
            ASSERT_TRUE(rig.spinUntil([&] { return !rig.sheets.all.empty(); }));
            EXPECT_EQ(rig.sheets.all[0].messageText, "There is a problem with your vantrel.json");
            EXPECT_EQ(rig.delegate->projectUrl(), "") << "no server";
            continue;
        }
        ASSERT_TRUE(rig.spinUntil([&] { return rig.mainScreen() == c.screen; })) << rig.mainScreen();
        EXPECT_TRUE(rig.qtShell->mainWindow()->isVisible());
        // For a project, the preview of the running server must answer 200.
        if (std::string(c.screen) == "WorkingViewController") {
            const http::ClientResponse page = rig.preview();
            EXPECT_EQ(page.status, 200) << page.error;
        }
    }
}

TEST(AccountFlow, WakesOfTheLoginEmptyTheFieldsAndKeepTheList) {
    AccountRig rig;
    WhiteLoginViewController* login = rig.launchSignedOut();
    ASSERT_TRUE(login);
    // Both fields are empty, so the press adds one error entry and shows the bubble without
    // sending anything.
    press(login->loginButton());  // both fields empty: refused here
    ASSERT_EQ(login->errorList().size(), 1u);
    EXPECT_TRUE(bubbleShown(login, login->validationWarning()));
    // Each of the three wakes follows typed input, so every wake has something to empty.
    for (int i = 0; i < 3; ++i) {
        login->email()->setText("bob");
        login->password()->setText("pw");
        rig.delegate->goToLoginView();
    }
    EXPECT_EQ(rig.login(), login) << "made once";
    EXPECT_TRUE(login->email()->text().isEmpty());
    EXPECT_TRUE(login->password()->text().isEmpty());
    EXPECT_FALSE(bubbleShown(login, login->validationWarning()));
    // After three wakes there is still a single spinner, at (30, 30) with opacity 0.2.
    const auto spinners = login->spinnyView()->findChildren<Spinner*>();
    ASSERT_EQ(spinners.size(), 1);
    EXPECT_EQ(spinners.front()->centre(), QPointF(30, 30));
    EXPECT_DOUBLE_EQ(spinners.front()->opacity(), 0.2);
    EXPECT_EQ(login->errorList().size(), 1u) << "the entries outlive the wakes";
    // No authentication request goes out, since the only press came with empty fields.
    EXPECT_TRUE(rig.sent("/v2/applicationauthentication").empty());
}

TEST(AccountFlow, SignupStoresSignsInUploadsTheAvatarsAndRoutes) {
    if (vantrel::testing::S3StandIn::script().empty()) GTEST_SKIP() << "tests/e2e/node_modules is missing";
    vantrel::testing::S3StandIn storage({"--bucket", "avatars", "--credentials", "S3RVER:S3RVER:st"});
    ScopedEnv endpoint("VANTREL_S3_ENDPOINT", storage.endpoint());
    AccountRig rig;
    ASSERT_TRUE(rig.launchSignedOut());
    press(rig.login()->signupButton());
    WhiteSignupViewController* signup = rig.signup();
    ASSERT_TRUE(signup);
    auto bubble = [&] { return signup->validationWarning()->text().toStdString(); };
    // Waits until n signup requests have arrived and the button is enabled again, which marks an
    // answer as handled.
    auto answered = [&](size_t n) { return rig.spinUntil([&] { return rig.sent("/v2/signup").size() == n &&
                                                                        signup->signupButton()->isEnabled(); }); };

    // A field left empty: refused here.
    signup->fullname()->setText("Zoe Muller");
    signup->username()->setText("zoe");
    signup->email()->setText("zoe@example.test");
    // The password is still empty, so the form refuses locally and no request is sent.
    signup->signUpClick();
    EXPECT_EQ(bubble(), "Please complete all fields to continue");
    EXPECT_TRUE(signup->signupButton()->isEnabled());
    EXPECT_TRUE(rig.sent("/v2/signup").empty());

    // No picture, and the service fails.
    using vantrel::testing::Forced;
    // The forced 500 carries a JSON Message, which the bubble shows.
    rig.standIn->force("/v2/signup", Forced::answer(500, R"({"Message":"Try later"})",
                                                    {{"Content-Type", "application/json"}}));
    signup->password()->setText("s3cret pw");
    signup->signUpClick();
    ASSERT_TRUE(answered(1));
    // With no picture chosen, the avatar field is sent empty.
    EXPECT_EQ(rig.sent("/v2/signup")[0].value("avatar", "?"), "");
    EXPECT_EQ(bubble(), "Try later");

    // A picture through the file sheet, and the account is made.
    signup->dropImage()->openPanel();
    // Opening the panel registers one file sheet; choosing a file hands it the drawn wide picture.
    ASSERT_EQ(rig.panels.fileSheets.size(), 1u);
    rig.panels.fileSheets[0].chosen(drawWide(rig.root));
    rig.standIn->force("/v2/signup",
                       Forced::answer(200,
                                      R"({"UserToken":"U-9","Username":"zoe","Id":"77","AccessKeyId":"S3RVER",)"
                                      R"("SecretAccessKey":"S3RVER","Token":"st","AmazonBucket":"avatars"})",
                                      {{"Content-Type", "application/json"}}));
    signup->signUpClick();
    ASSERT_TRUE(rig.spinUntil([&] { return !rig.qtShell->accountWindow()->isVisible(); }));
    ASSERT_TRUE(rig.spinUntil([&] { return rig.mainScreen() == "NewProjectViewController"; }));
    // The second request, index 1, names the original avatar file.
    EXPECT_EQ(rig.sent("/v2/signup")[1].value("avatar", ""), "avatar-original.png");
    ASSERT_TRUE(rig.spinUntil([&] { return rig.token.get() == std::optional<std::string>("U-9"); }));
    EXPECT_EQ(rig.defaults.string("userid"), "77");
    EXPECT_EQ(rig.defaults.string("username"), "zoe");

    // The last two analytics events must be the identify with the email property, then $signup.
    std::vector<std::string> events;
    for (const auto& e : rig.analytics.entries) events.push_back(e.name);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "identify:77");
    EXPECT_EQ(rig.analytics.entries[events.size() - 2].properties, (ordered_json{{"$email", "zoe@example.test"}}));
    EXPECT_EQ(events.back(), "$signup");

    // The three pictures reach the bucket under the new id (the upload is not awaited by the screen).
    auto stored = [&] {
        std::set<std::string> keys;
        for (const auto& r : storage.requests())
            if (r.value("method", "") == "PUT" && r.value("status", 0) == 200)
                keys.insert(QUrl::fromPercentEncoding(QByteArray::fromStdString(r.value("target", ""))).toStdString());
        return keys;
    };
    const std::set<std::string> expected{"/avatars/77/avatar-original.png", "/avatars/77/avatar-small.png",
                                         "/avatars/77/avatar-small@2x.png"};
    // Polls until all three keys are present, since the screen does not wait for the upload; the
    // storage log is printed on failure.
    ASSERT_TRUE(rig.spinUntil([&] { return stored() == expected; })) << storage.log();
    EXPECT_EQ(rig.filesHolding("s3cret pw"), std::vector<std::string>{});
}

// The account window opens beside the main window and wholly on the main window's screen: at its
// right when there is room, else at its left, else as far right as the screen allows.
TEST(AccountFlow, TheAccountWindowStaysOnTheMainWindowsScreen) {
    AccountRig rig;
    ASSERT_TRUE(rig.launchSignedOut());
    QMainWindow* main = rig.qtShell->mainWindow();
    QWidget* account = rig.qtShell->accountWindow();
    ASSERT_TRUE(main->isVisible());
    ASSERT_TRUE(main->screen());
    // All three cases are placed within the available area of the main window's screen.
    const QRect area = main->screen()->availableGeometry();
    struct Case {
        const char* where;
        int width;  // of the main window
        bool atLeft;  // of the screen (else against its right edge)
    } cases[] = {
        {"room at the right", area.width() / 3, true},
        {"room at the left only", area.width() / 3, false},
        {"no room beside", area.width() - 40, true},
    };
    for (const auto& c : cases) {
        // Hidden before each case so that goToLoginView places the window again.
        rig.qtShell->hideAccountWindow();
        main->resize(c.width, 400);
        // For the right-hand case, x is the area's right + 1 minus the frame width, so the frame
        // touches the right edge.
        main->move(c.atLeft ? area.left() : area.right() + 1 - main->frameGeometry().width(), area.top());
        QApplication::processEvents();
        rig.delegate->goToLoginView();
        QApplication::processEvents();
        const QRect frame = account->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << c.where << ": " << frame.x() << "," << frame.y() << " " << frame.width()
                                          << "x" << frame.height();
        // Non-overlap is required only when the free width beside the main window fits the account
        // frame plus 16 px. For example, 1,920 px of area with a 640 px main frame leaves 1,280
        // px.
        const bool roomBeside = area.width() - main->frameGeometry().width() >= frame.width() + 16;
        if (roomBeside) EXPECT_FALSE(frame.intersects(main->frameGeometry())) << c.where;
    }
}

// A message of two lines or more hangs from under the avatar and pushes the form down: it covers
// neither the avatar nor a field; a short one puts the form back.
TEST(AccountFlow, LongSignupMessagesKeepClearOfTheAvatarAndTheFields) {
    AccountRig rig;
    ASSERT_TRUE(rig.launchSignedOut());
    press(rig.login()->signupButton());
    WhiteSignupViewController* signup = rig.signup();
    ASSERT_TRUE(signup);
    // The first field's container is the reference; its resting geometry is compared after the
    // short message.
    QWidget* firstField = signup->fullname()->parentWidget();
    const QRect restingField = firstField->geometry();
    const std::string lines[] = {
        "Sorry, that picture could not be used: it is larger than the service accepts, please choose another one",
        "Sorry, that picture could not be used: it is larger than the service accepts, please choose another one "
        "with fewer pixels, or crop it first and try again in a moment",
    };
    for (const auto& text : lines) {
        // Both texts are posted for the image field, and each must wrap to more than one line.
        rig.center.post("FlashMessage", ordered_json{{"error", text}, {"field", "image"}});
        QApplication::processEvents();
        ValidationWarning* bubble = signup->validationWarning();
        ASSERT_TRUE(bubbleShown(signup, bubble));
        EXPECT_GT(bubble->height(), 40) << "more than one line";
        EXPECT_FALSE(bubble->geometry().intersects(signup->dropImage()->geometry())) << text;
        EXPECT_FALSE(signup->validationArrow()->geometry().intersects(signup->dropImage()->geometry()));
        for (QWidget* w : {signup->fullname()->parentWidget(), signup->username()->parentWidget(),
                           signup->email()->parentWidget(), signup->password()->parentWidget(),
                           static_cast<QWidget*>(signup->signupButton())}) {
            EXPECT_FALSE(bubble->geometry().intersects(w->geometry())) << text;
            EXPECT_LE(w->geometry().bottom(), signup->height()) << "the screen holds the form";
        }
        // The arrow ends above the first field, so it covers none of the form.
        EXPECT_LE(signup->validationArrow()->geometry().bottom(), firstField->geometry().top());
    }
    // A picture of the screen is saved under out/shots; the result of the save is not checked.
    const QImage image = signup->grab().toImage();
    image.save(QString::fromStdString((fs::path(VANTREL_SOURCE_DIR) / "out" / "shots" / "signup-long-message.png").string()));

    // A one-line message must return the first field to its resting geometry.
    rig.center.post("FlashMessage", ordered_json{{"error", "Too big"}, {"field", "image"}});
    QApplication::processEvents();
    EXPECT_EQ(firstField->geometry(), restingField) << "one line: the form as it rests";
    EXPECT_FALSE(signup->validationWarning()->geometry().intersects(signup->dropImage()->geometry()));
}
