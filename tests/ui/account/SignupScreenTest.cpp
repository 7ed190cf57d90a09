// The signup screen over recording ports: leaving fields, the e-mail pattern, the signup and its
// outcomes, the picker's messages, wake-ups and colours.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QFocusEvent>
#include <QTemporaryDir>

#include "AccountDoubles.h"
#include "PictureFixtures.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "ui/ColouredButtonCell.h"
#include "ui/UiShots.h"
#include "ui/account/DropImageView.h"
#include "ui/account/WhiteSignupViewController.h"
#include "ui/forms/Formatters.h"
#include "ui/forms/ValidationViews.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// screen is built in SetUp, after filesDirectory points at the temporary folder. Declared last, it
// is destroyed before the ports and panels it is given.
struct SignupScreen : ::testing::Test {
    QTemporaryDir dir;
    RecordingPorts ports;
    QtTimers timers;
    NotificationCenter centre;
    RecordingPanels panels;
    std::unique_ptr<WhiteSignupViewController> screen;

    void SetUp() override {
        ports.filesDirectory = dir.path().toStdString();
        screen = std::make_unique<WhiteSignupViewController>(ports, timers, centre, panels);
        screen->wakeUp();
    }
    void fill(const QString& fullname, const QString& username, const QString& email, const QString& password) {
        screen->fullname()->setText(fullname);
        screen->username()->setText(username);
        screen->email()->setText(email);
        screen->password()->setText(password);
    }
    // Sends a FocusOut with the given reason straight to the field, acting as if the user left it.
    void leave(ClearingTextField* field, Qt::FocusReason reason) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(field, &out);
    }
    bool bubbleShown() const { return screen->validationWarning()->isVisibleTo(screen.get()); }
    std::string bubble() const { return screen->validationWarning()->text().toStdString(); }
    bool spinning() const { return screen->spinnyView()->isVisibleTo(screen.get()); }
};

}  // namespace

TEST_F(SignupScreen, LeavingAFieldTestsItWithTheService) {
    fill(QString::fromUtf8("Zoë Müller"), "", "", "");
    leave(screen->fullname(), Qt::TabFocusReason);
    // "Zoë Müller" becomes "zoe-muller": lower case, the accents dropped and the space made a
    // hyphen.
    EXPECT_EQ(screen->username()->text(), "zoe-muller");
    ASSERT_EQ(ports.count("validateUsername"), 1u);
    EXPECT_EQ(ports.requests.back().args, (ordered_json{{"username", "zoe-muller"}}));

    leave(screen->fullname(), Qt::MouseFocusReason);
    EXPECT_EQ(ports.count("validateUsername"), 1u) << "a user name already typed: nothing";

    screen->email()->setText("Bob@Example.com");
    Q_EMIT screen->email()->returnPressed();
    // Three requests are expected in all by the end of the test: the suggested name, the e-mail
    // and the empty name.
    EXPECT_EQ(ports.count("validateEmail"), 0u) << "Return tests nothing";
    leave(screen->email(), Qt::TabFocusReason);
    ASSERT_EQ(ports.count("validateEmail"), 1u) << "letter case does not matter";
    EXPECT_EQ(ports.requests.back().args, (ordered_json{{"email", "Bob@Example.com"}}));

    screen->username()->setText("");
    leave(screen->username(), Qt::MouseFocusReason);
    ASSERT_EQ(ports.count("validateUsername"), 2u);
    EXPECT_EQ(ports.requests.back().args, (ordered_json{{"username", ""}})) << "an empty name is still asked about";

    leave(screen->password(), Qt::MouseFocusReason);
    EXPECT_EQ(ports.requests.size(), 3u) << "the password is not tested";
}

TEST_F(SignupScreen, RemoteTestsShowRefusalsAndClearThemWhenPassed) {
    screen->username()->setText("taken");
    screen->validateUsername();
    // A 409 status with a Message shows that message; the following 200 reply removes it again.
    ports.answer("validateUsername", replyOf({{"Status", 409}, {"Message", "Username taken"}}));
    EXPECT_TRUE(bubbleShown());
    EXPECT_EQ(bubble(), "Username taken");

    screen->validateUsername();
    ports.answer("validateUsername", replyOf({{"Status", 200}}));
    EXPECT_FALSE(bubbleShown()) << "the earlier refusal was removed and nothing is left";

    screen->email()->setText("bob@example");
    // "bob@example" fails the local pattern, so a message is shown and no request is sent.
    screen->validateEmail();
    EXPECT_EQ(bubble(), "Please enter a valid email address");
    EXPECT_EQ(ports.count("validateEmail"), 0u);
    screen->email()->setText("");
    screen->validateEmail();
    EXPECT_EQ(ports.count("validateEmail"), 0u);
    EXPECT_TRUE(screen->errorList().empty()) << "an empty address removes the earlier e-mail entry";

    screen->username()->setText("zoe");
    screen->validateUsername();
    ports.answer("validateUsername", transportError());
    EXPECT_TRUE(screen->errorList().empty()) << "no answer: nothing happens";
}

// The 430 length pins the pattern text. The cases show the whole text must match: a trailing
// newline or a leading word fails, and letter case is ignored.
TEST(SignupEmailPattern, MatchesTheWholeTextIgnoringCase) {
    EXPECT_EQ(std::string(WhiteSignupViewController::kEmailPattern).size(), 430u);
    const std::pair<const char*, bool> cases[] = {
        {"bob@example.com", true},
        {"Bob@Example.com", true},
        {"o'neil+tag@mail.example.co.uk", true},
        {"\"quoted.local\"@example.com", true},
        {"\"quoted local\"@example.com", false},
        {"bob@[192.168.0.1]", true},
        {"bob@example", false},
        {"bob@example.com\n", false},
        {"x bob@example.com", false},
        {"bob@-example.com", false},
        {"", false},
    };
    for (auto [text, ok] : cases) EXPECT_EQ(WhiteSignupViewController::validateEmail(text), ok) << text;
}

// A single empty field, here the e-mail, is refused locally, and the button is enabled again
// straight away.
TEST_F(SignupScreen, AnEmptyFieldIsRefusedAndTheButtonComesBack) {
    fill("Zoe", "zoe", "", "pw");
    screen->signUpClick();
    EXPECT_EQ(bubble(), "Please complete all fields to continue");
    EXPECT_TRUE(screen->signupButton()->isEnabled());
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(ports.requests.empty());
}

TEST_F(SignupScreen, TheSignupNamesTheAvatarPicked) {
    fill("Zoe", "zoe", "zoe@example.com", "s3cret");
    screen->signUpClick();
    EXPECT_FALSE(screen->signupButton()->isEnabled()) << "disabled while under way";
    ASSERT_EQ(ports.count("signup"), 1u);
    // Keys are compared in order, and avatar is an empty string while nothing has been picked.
    EXPECT_EQ(ports.requests.back().args,
              (ordered_json{{"email", "zoe@example.com"}, {"username", "zoe"}, {"password", "s3cret"},
                            {"fullname", "Zoe"}, {"avatar", ""}}));
    // A 500 status with a body shows the body's Message.
    ports.answer("signup", AccountReply{ordered_json{{"Message", "Try later"}}, std::nullopt, 500});
    EXPECT_EQ(bubble(), "Try later");
    EXPECT_TRUE(screen->signupButton()->isEnabled());
    EXPECT_FALSE(spinning());

    const fs::path pictures = dir.path().toStdString();
    ASSERT_TRUE(screen->dropImage()->tryToDealWithImage(DropImageView::loadImage(QString::fromStdString(drawWide(pictures))),
                                                        QString("png")));
    screen->signUpClick();
    EXPECT_EQ(ports.requests.back().args["avatar"], "avatar-original.png");
    // Unlike the login screen, signup shows the transport error's own text.
    ports.answer("signup", transportError("Connection refused"));
    EXPECT_EQ(bubble(), "Connection refused");
    EXPECT_TRUE(screen->signupButton()->isEnabled());
}

TEST_F(SignupScreen, ASuccessStoresSignsInUploadsAndRoutes) {
    fill("Zoe", "zoe", "zoe@example.com", "s3cret");
    screen->signUpClick();
    // The token comes from UserToken rather than Token, and Id arrives as the string "77".
    ports.answer("signup", AccountReply{ordered_json{{"UserToken", "U-9"},
                                                     {"Username", "zoe"},
                                                     {"Id", "77"},
                                                     {"AccessKeyId", "S3RVER"},
                                                     {"SecretAccessKey", "S3RVER"},
                                                     {"Token", "st"},
                                                     {"AmazonBucket", "avatars"}},
                                        std::nullopt, 200});
    EXPECT_EQ(ports.token, "U-9");
    EXPECT_EQ(ports.defaults["username"], "zoe");
    EXPECT_EQ(ports.defaults["userid"], "77");
    ASSERT_EQ(ports.identities.size(), 1u);
    EXPECT_EQ(ports.identities[0].first, "77");
    EXPECT_EQ(ports.identities[0].second, (ordered_json{{"$email", "zoe@example.com"}}));
    ASSERT_EQ(ports.events.size(), 1u);
    EXPECT_EQ(ports.events[0].first, "$signup");
    ASSERT_EQ(ports.uploads.size(), 1u);
    const Upload& u = ports.uploads[0];
    EXPECT_EQ(std::vector<std::string>({u.accessKeyId, u.secretAccessKey, u.token, u.userId, u.bucket}),
              (std::vector<std::string>{"S3RVER", "S3RVER", "st", "77", "avatars"}));
    // Identify, then track, then upload, then routing, all recorded in one calls vector, which
    // fixes their order.
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"identify", "track", "upload", "goToCreateView"}));
    EXPECT_TRUE(screen->signupButton()->isEnabled());
    EXPECT_FALSE(spinning());
}

TEST_F(SignupScreen, ASuccessWithoutEveryStorageValueStartsNoUpload) {
    fill("Zoe", "zoe", "zoe@example.com", "s3cret");
    screen->signUpClick();
    // An empty SecretAccessKey is enough to skip the upload, and the numeric Id 77 is still stored
    // as "77".
    ports.answer("signup", AccountReply{ordered_json{{"UserToken", "U-9"}, {"Id", 77}, {"AccessKeyId", "A"},
                                                     {"SecretAccessKey", ""}, {"Token", "st"}, {"AmazonBucket", "b"}},
                                        std::nullopt, 200});
    EXPECT_TRUE(ports.uploads.empty());
    EXPECT_EQ(ports.defaults["userid"], "77");
    EXPECT_FALSE(ports.defaults.count("username")) << "a value the reply lacks is removed";
}

// The picker's FlashMessage shows up in the signup bubble, and a later good pick clears both the
// bubble and the list.
TEST_F(SignupScreen, PickerMessagesShowInTheBubbleUntilTheNextPick) {
    const fs::path pictures = dir.path().toStdString();
    auto pick = [&](const std::string& path, const char* ext) {
        return screen->dropImage()->tryToDealWithImage(DropImageView::loadImage(QString::fromStdString(path)), QString(ext));
    };
    EXPECT_FALSE(pick(writeGif(pictures), "gif"));
    EXPECT_TRUE(bubbleShown());
    EXPECT_EQ(bubble(), DropImageView::kNotJpegOrPng);
    EXPECT_TRUE(pick(drawPicture(pictures, "face.jpeg", 300, 300, "JPEG"), "jpeg"));
    EXPECT_FALSE(bubbleShown()) << "the next pick clears it";
    EXPECT_TRUE(screen->errorList().empty());
}

TEST_F(SignupScreen, WakeUpsKeepTheFieldsAndColourTheButtons) {
    fill("Zoe", "zoe", "zoe@example.com", "pw");
    // Unlike the login screen, a wake-up here keeps the text already typed.
    screen->wakeUp();
    EXPECT_EQ(screen->email()->text(), "zoe@example.com");
    EXPECT_EQ(screen->fullnameFormatter()->maximumLength(), 200);
    EXPECT_EQ(screen->emailFormatter()->maximumLength(), 150);
    EXPECT_EQ(screen->passwordFormatter()->maximumLength(), 50);
    EXPECT_EQ(screen->spinnyView()->findChildren<Spinner*>().size(), 1);
    EXPECT_EQ(screen->rotating()->centre(), QPointF(10, 10));

    const QImage shot = grabImage(screen.get());
    saveShot(shot, "signup");
    const QPoint cancel = screen->cancelButton()->geometry().topLeft() + QPoint(6, 6);
    const QPoint signup = screen->signupButton()->geometry().topLeft() + QPoint(6, 6);
    EXPECT_EQ(rgb(shot, cancel.x(), cancel.y()), "162,162,162");
    EXPECT_EQ(rgb(shot, signup.x(), signup.y()), "0,174,239");

    // Cancel leads to switchToSignIn and closeApp leads to terminate, in the order they are
    // called.
    screen->cancelClick();
    screen->closeApp();
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"switchToSignIn", "terminate"}));
}
