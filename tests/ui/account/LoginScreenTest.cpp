// The login screen over recording ports: local refusals, the sign-in and reset outcomes, wake-ups,
// the routing and the button colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>

#include "AccountDoubles.h"
#include "platform/Timer.h"
#include "ui/ColouredButtonCell.h"
#include "ui/UiShots.h"
#include "ui/account/WhiteLoginViewController.h"
#include "ui/forms/FloatingLabelFields.h"
#include "ui/forms/Formatters.h"
#include "ui/forms/ValidationViews.h"
#include "ui/support/ImageView.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// screen keeps references to ports and timers, which are declared before it and so outlive it;
// SetUp wakes it once, as each test expects.
struct LoginScreen : ::testing::Test {
    RecordingPorts ports;
    QtTimers timers;
    WhiteLoginViewController screen{ports, timers};

    void SetUp() override { screen.wakeUp(); }
    void type(const QString& user, const QString& password) {
        screen.email()->setText(user);
        screen.password()->setText(password);
    }
    // isVisibleTo(&screen) judges visibility relative to the screen, so these helpers work without
    // the window ever being shown.
    bool bubbleShown() const { return screen.validationWarning()->isVisibleTo(&screen); }
    std::string bubble() const { return screen.validationWarning()->text().toStdString(); }
    bool spinning() const { return screen.spinnyView()->isVisibleTo(&screen); }
};

}  // namespace

TEST_F(LoginScreen, EmptyFieldsAreRefusedHereAndNothingIsSent) {
    const std::pair<QString, QString> cases[] = {{"bob", ""}, {"", "p&ss w0rd"}, {"", ""}};
    for (const auto& [user, password] : cases) {
        type(user, password);
        screen.submitClicked();
        EXPECT_TRUE(bubbleShown());
        EXPECT_EQ(bubble(), "Please complete both fields to continue");
        EXPECT_FALSE(spinning()) << "the spinner stops";
        EXPECT_TRUE(screen.logoLogin()->isVisibleTo(&screen));
    }
    EXPECT_TRUE(ports.requests.empty());
    // Three refusals in the loop give three entries.
    EXPECT_EQ(screen.errorList().size(), 3u) << "each refusal appends an \"all\" entry";
    const QImage shot = grabImage(&screen);
    saveShot(shot, "login-refused");
    const QRect bubbleRect = screen.validationWarning()->geometry();
    // Samples 4 pixels inside the bubble's left edge at its vertical centre in the grabbed image.
    EXPECT_EQ(rgb(shot, bubbleRect.left() + 4, bubbleRect.center().y()), "254,109,109");
}

TEST_F(LoginScreen, SignInSendsBothFieldsAndStoresTheAccountValues) {
    // Earlier values are planted here so the test can show that the reply overwrites or removes
    // them.
    ports.defaults["amazonurl"] = "old";
    ports.token = "old-token";
    type("bob", "p&ss w0rd");
    screen.submitClicked();
    EXPECT_TRUE(spinning());
    ASSERT_EQ(ports.count("applicationAuth"), 1u);
    // ordered_json compares key order too, so the request must send email before password.
    EXPECT_EQ(ports.requests[0].args, (ordered_json{{"email", "bob"}, {"password", "p&ss w0rd"}}));

    // Status arrives as the string "200" here and as a number in the next test; both count as
    // success.
    ports.answer("applicationAuth", replyOf({{"Status", "200"},
                                             {"Token", "T-123"},
                                             {"Username", "bob"},
                                             {"UserId", 42},
                                             {"AmazonBucket", "b"},
                                             {"AmazonUrl", nullptr},
                                             {"Avatar", "a.png"}}));
    EXPECT_EQ(ports.token, "T-123");
    EXPECT_EQ(ports.defaults["username"], "bob");
    EXPECT_EQ(ports.defaults["userid"], "42") << "a number as its digits";
    EXPECT_EQ(ports.defaults["amazonbucket"], "b");
    EXPECT_FALSE(ports.defaults.count("amazonurl")) << "null removes the earlier value";
    EXPECT_EQ(ports.defaults["avatar"], "a.png");
    EXPECT_FALSE(ports.defaults.count("token")) << "the token is not a default";
    EXPECT_FALSE(spinning());
    // Routing is posted to the event loop, and processEvents lets it run.
    EXPECT_TRUE(ports.calls.empty()) << "routing waits for a later turn";
    QApplication::processEvents();
    EXPECT_EQ(ports.calls, std::vector<std::string>{"goToCreateView"});
}

TEST_F(LoginScreen, ASuccessWithoutATokenRemovesTheEarlierOne) {
    ports.token = "old";
    type("bob", "pw");
    screen.submitClicked();
    // A reply with no Token key makes the screen remove the stored token.
    ports.answer("applicationAuth", replyOf({{"Status", 200}, {"Username", "bob"}}));
    EXPECT_FALSE(ports.token);
    QApplication::processEvents();
    EXPECT_EQ(ports.calls, std::vector<std::string>{"goToCreateView"});
}

TEST_F(LoginScreen, RefusalsShowTheServiceMessageAndOpenOnlyWebAddresses) {
    struct Case {
        AccountReply answer;
        std::string bubble;
        std::vector<std::string> opened;
    };
    // Only the https Url is opened: the file URL and the empty one are not. The message is shown
    // as plain text, and a transport error shows a fixed text rather than its own.
    const Case cases[] = {
        {replyOf({{"Status", 401}, {"Message", "Wrong password"}, {"Url", "https://vantrel.test/reset"}}),
         "Wrong password", {"https://vantrel.test/reset"}},
        {replyOf({{"Message", "No"}, {"Url", "file:///etc/passwd"}}), "No", {}},
        {replyOf({{"Message", "<img src=x>"}, {"Url", ""}}), "<img src=x>", {}},
        {transportError(), "We could not connect to the Vantrel servers", {}},
    };
    for (const auto& c : cases) {
        ports.opened.clear();
        type("eve", "pw");
        screen.submitClicked();
        ports.answer("applicationAuth", c.answer);
        EXPECT_TRUE(bubbleShown());
        EXPECT_EQ(bubble(), c.bubble);
        EXPECT_EQ(ports.opened, c.opened);
        EXPECT_FALSE(spinning());
    }
    EXPECT_EQ(screen.errorList().size(), 2u) << "each field's entry replaces its earlier one";
}

// The second reply has no body, no error text and a status of 502, so the earlier bubble text
// stays and only the spinner stops.
TEST_F(LoginScreen, AReplyThatIsNotJsonLeavesTheBubbleAndStopsTheSpinner) {
    type("eve", "pw");
    screen.submitClicked();
    ports.answer("applicationAuth", replyOf({{"Message", "Wrong password"}}));
    screen.submitClicked();
    ports.answer("applicationAuth", AccountReply{std::nullopt, std::nullopt, 502});
    EXPECT_EQ(bubble(), "Wrong password");
    EXPECT_FALSE(spinning());
}

// Without a user name the reset is refused locally. Once one is typed, the reply's message is
// shown, and a transport error shows the same fixed text as sign-in does.
TEST_F(LoginScreen, ResetNeedsAUserNameAndShowsAnyReply) {
    screen.passwordClicked();
    EXPECT_EQ(bubble(), "You must enter your username or email");
    EXPECT_TRUE(ports.requests.empty());
    type("bob", "");
    screen.passwordClicked();
    ASSERT_EQ(ports.count("processReset"), 1u);
    EXPECT_EQ(ports.requests[0].args, (ordered_json{{"username", "bob"}}));
    ports.answer("processReset", replyOf({{"Status", 200}, {"Message", "Check your inbox"}}));
    EXPECT_EQ(bubble(), "Check your inbox");
    screen.passwordClicked();
    ports.answer("processReset", transportError());
    EXPECT_EQ(bubble(), "We could not connect to the Vantrel servers");
    EXPECT_FALSE(spinning());
}

// One refused submit leaves one list entry and a shown bubble. Three wake-ups then clear the
// fields and the bubble but keep the list and a single Spinner child, so repeated wake-ups add no
// spinners.
TEST_F(LoginScreen, WakeUpsEmptyTheFieldsHideTheBubbleAndKeepOneSpinner) {
    type("", "");
    screen.submitClicked();
    for (int i = 0; i < 3; ++i) {
        type("bob", "pw");
        screen.wakeUp();
    }
    EXPECT_TRUE(screen.email()->text().isEmpty());
    EXPECT_TRUE(screen.password()->text().isEmpty());
    EXPECT_FALSE(bubbleShown());
    EXPECT_EQ(screen.errorList().size(), 1u) << "the list survives wake-ups";
    const auto spinners = screen.spinnyView()->findChildren<Spinner*>();
    ASSERT_EQ(spinners.size(), 1);
    EXPECT_EQ(spinners.front()->centre(), QPointF(30, 30));
    EXPECT_DOUBLE_EQ(spinners.front()->opacity(), 0.2);
    EXPECT_FALSE(spinning());
    EXPECT_EQ(screen.usernameFormatter()->maximumLength(), 150);
    // The password limit is the largest value an int can hold.
    EXPECT_EQ(screen.passwordFormatter()->maximumLength(), 2147483647);
}

// Signup and close only route through the ports. The colours are sampled 6 pixels inside each
// button's top-left corner.
TEST_F(LoginScreen, ButtonsLeadOnAndShowTheirColours) {
    screen.signupClicked();
    screen.closeClick();
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"switchToSignUp", "terminate"}));

    QImage shot = grabImage(&screen);
    saveShot(shot, "login");
    const QPoint reset = screen.passwordButton()->geometry().topLeft() + QPoint(6, 6);
    const QPoint signup = screen.signupButton()->geometry().topLeft() + QPoint(6, 6);
    EXPECT_EQ(rgb(shot, reset.x(), reset.y()), "162,162,162");
    EXPECT_EQ(rgb(shot, signup.x(), signup.y()), "83,83,83");
    // Sending an enter event straight to the button marks it hovered without a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(screen.passwordButton(), &enter);
    shot = grabImage(&screen);
    EXPECT_EQ(rgb(shot, reset.x(), reset.y()), "150,150,150") << "hovered";
}

// Uses a shown, exposed window and real pointer moves, with the away point placed beyond the
// signup button's bottom-right corner.
TEST_F(LoginScreen, APointerOverTheResetButtonDarkensItUntilItLeaves) {
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    const QPoint reset = screen.passwordButton()->geometry().topLeft() + QPoint(6, 6);
    const QPoint away = screen.signupButton()->geometry().bottomRight() + QPoint(20, 20);
    QTest::mouseMove(screen.windowHandle(), away);
    EXPECT_EQ(rgb(grabImage(&screen), reset.x(), reset.y()), "162,162,162");
    QTest::mouseMove(screen.windowHandle(), reset);
    EXPECT_EQ(rgb(grabImage(&screen), reset.x(), reset.y()), "150,150,150") << "hovered";
    QTest::mouseMove(screen.windowHandle(), away);
    EXPECT_EQ(rgb(grabImage(&screen), reset.x(), reset.y()), "162,162,162") << "left";
}

// An empty path, a missing or empty folder, a folder holding only dot-named entries, or a plain
// file gives goToCreateView, while a folder with any visible file gives openRememberedProject.
// Each case builds fresh ports and a fresh screen so calls holds a single entry.
TEST(AccountRouting, EmptyMissingOrHiddenOnlyFoldersGoToTheNewProjectScreen) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // Both entries in hidden-only have names that begin with a dot.
    fs::create_directories(root / "hidden-only" / ".git");
    std::ofstream(root / "hidden-only" / ".DS_Store") << "x";
    fs::create_directories(root / "empty");
    std::ofstream(root / "a-file") << "x";
    fs::create_directories(root / "site");
    std::ofstream(root / "site" / "index.html") << "<p>hi</p>";
    fs::create_directories(root / "project");
    std::ofstream(root / "project" / "vantrel.json") << "{}";
    const std::pair<std::string, const char*> cases[] = {
        {"", "goToCreateView"},
        {(root / "missing").string() + "/", "goToCreateView"},
        {(root / "empty").string() + "/", "goToCreateView"},
        {(root / "hidden-only").string() + "/", "goToCreateView"},
        {(root / "a-file").string(), "goToCreateView"},
        {(root / "site").string() + "/", "openRememberedProject"},
        {(root / "project").string() + "/", "openRememberedProject"},
    };
    for (const auto& [folder, expected] : cases) {
        RecordingPorts ports;
        QtTimers timers;
        WhiteLoginViewController screen(ports, timers);
        screen.checkDirectoryAndRoute(folder);
        EXPECT_EQ(ports.calls, std::vector<std::string>{expected}) << folder;
    }
}
