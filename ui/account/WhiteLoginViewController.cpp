/*
 * The sign-in screen. On submit it sends the email and password; on "Forgot Password" it sends the
 * field's text as a username for a reset. Each answer returns through a guarded handler and is
 * shown in the shared validation warning. A 200 reply stores the account values and the session
 * token, then routes by the working folder. The logo is swapped for a spinner from the moment a
 * request starts until its answer is shown.
 */
#include "ui/account/WhiteLoginViewController.h"

#include <QPainter>
#include <QTimer>

#include "core/Log.h"
#include "ui/ColouredButtonCell.h"
#include "ui/Colours.h"
#include "ui/account/AccountForm.h"
#include "ui/account/AccountPorts.h"
#include "ui/account/AccountViews.h"
#include "ui/forms/Formatters.h"
#include "ui/forms/SmallViews.h"
#include "ui/forms/ValidationViews.h"
#include "ui/support/AppImages.h"
#include "ui/support/ImageView.h"
#include "ui/support/Localized.h"
#include "ui/support/Spinner.h"

namespace vantrel {

// The whole widget tree is built at once, so wakeUp can be called as soon as the screen is
// constructed.
WhiteLoginViewController::WhiteLoginViewController(AccountPorts& ports, Timers& timers, QWidget* parent)
    : ScreenView(parent), ports_(ports), timers_(timers) {
    setObjectName("WhiteLoginViewController");
    buildView();
}

WhiteLoginViewController::~WhiteLoginViewController() = default;

// Fixed 420×520 layout. The logo sits on the white circle, and the spinner view takes the same
// centre, so startAnimation only swaps which one is visible.
void WhiteLoginViewController::buildView() {
    resize(420, 520);
    whiteCircleView_ = new WhiteCircleView(this);
    whiteCircleView_->setGeometry(160, 30, 100, 100);
    logoLogin_ = new ImageView(this);
    logoLogin_->setGeometry(170, 40, 80, 80);
    logoLogin_->setImage(AppImages::named("vantrel"));
    logoBusy_ = new ImageView(this);
    logoBusy_->hide();
    spinnyView_ = new QWidget(this);
    spinnyView_->setObjectName("spinnyView");
    spinnyView_->setGeometry(180, 50, 60, 60);

    email_ = account::fieldInBox<ClearingTextField>(this, QRect(60, 190, 300, 56),
                                                    localized("Username or Email"), "email");
    password_ = account::fieldInBox<InfoSecureTextField>(this, QRect(60, 252, 300, 56), localized("Password"),
                                                         "password");
    // Only the username formatter gets a limit (150, set in awakeFromNib). Nothing here limits the
    // password formatter.
    usernameFormatter_ = new MaxLengthFormatter(this);
    passwordFormatter_ = new MaxLengthFormatter(this);
    attachFormatter(email_, usernameFormatter_);
    attachFormatter(password_, passwordFormatter_);

    loginButton_ = new ColouredButtonCell(localized("Sign In"), this);
    loginButton_->setObjectName("loginButton");
    loginButton_->setGeometry(60, 326, 300, 44);
    passwordButton_ = new ColouredButtonCell(localized("Forgot Password"), this);
    passwordButton_->setObjectName("passwordButton");
    passwordButton_->setFontSize("small");
    passwordButton_->setGeometry(60, 382, 145, 36);
    signupButton_ = new ColouredButtonCell(localized("Sign Up"), this);
    signupButton_->setObjectName("signupButton");
    signupButton_->setFontSize("small");
    signupButton_->setGeometry(215, 382, 145, 36);
    closeButton_ = new ColouredButtonCell(localized("Quit"), this);
    closeButton_->setObjectName("closeButton");
    closeButton_->setFontSize("small");
    closeButton_->setStandardBackground(Colours::lightGreyButton());
    closeButton_->setRollover(Colours::lightGreyButtonRollover());
    closeButton_->setClick(Colours::lightGreyButtonClick());
    closeButton_->setGeometry(170, 460, 80, 30);

    validationWarning_ = new ValidationWarning(this);
    validationWarning_->setObjectName("validationWarning");
    validationWarning_->setGeometry(60, 140, 300, 40);
    validationArrow_ = new ValidationArrow(this);
    validationArrow_->setObjectName("validationArrow");
    validationArrow_->setGeometry(205, 180, 10, 6);
    validationWarning_->hide();
    validationArrow_->hide();

    connect(loginButton_, &QAbstractButton::clicked, this, [this] { submitClicked(); });
    connect(passwordButton_, &QAbstractButton::clicked, this, [this] { passwordClicked(); });
    connect(signupButton_, &QAbstractButton::clicked, this, [this] { signupClicked(); });
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeClick(); });
    // Called last, because awakeFromNib needs usernameFormatter_ to exist already.
    awakeFromNib();
}

void WhiteLoginViewController::awakeFromNib() { usernameFormatter_->setMaximumLength(150); }

void WhiteLoginViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

// Run each time the screen is shown. It empties both fields, hides any warning and restores the
// button colours.
void WhiteLoginViewController::wakeUp() {
    email_->clear();
    password_->clear();
    animateTheFormValidationOut();
    passwordButton_->setStandardBackground(Colours::lightGreyButton());
    passwordButton_->setRollover(Colours::lightGreyButtonRollover());
    passwordButton_->setClick(Colours::lightGreyButtonClick());
    signupButton_->setStandardBackground(Colours::darkGreyButton());
    signupButton_->setRollover(Colours::darkGreyButtonRollover());
    signupButton_->setClick(Colours::darkGreyButtonClick());
    // The spinner is made once and reused, so repeated wake-ups do not stack spinners in
    // spinnyView_.
    if (!rotating_) rotating_ = new Spinner(timers_, 0.2, spinnyView_);
    rotating_->setCentre(QPointF(30, 30));
    rotating_->rebuild();
    spinnyView_->hide();
}

void WhiteLoginViewController::startAnimation() {
    logoLogin_->hide();
    spinnyView_->show();
}

void WhiteLoginViewController::stopAnimation() {
    logoLogin_->show();
    spinnyView_->hide();
}

void WhiteLoginViewController::animateTheFormValidation() {
    vantrel::animateTheFormValidation(errorList_, *validationWarning_, *validationArrow_);
}

void WhiteLoginViewController::animateTheFormValidationOut() {
    vantrel::animateTheFormValidationOut(*validationWarning_, *validationArrow_);
}

void WhiteLoginViewController::removeFromErrorList(const std::string& field) {
    vantrel::removeFromErrorList(errorList_, field);
}

// The field's earlier entry is removed first, so each field carries at most one message.
void WhiteLoginViewController::replaceError(const std::string& field, std::optional<std::string> message) {
    removeFromErrorList(field);
    appendError(errorList_, field, std::move(message));
}

// The button's checked state is cleared because the click would otherwise leave it looking
// pressed.
void WhiteLoginViewController::submitClicked() {
    loginButton_->setChecked(false);
    startAnimation();
    animateTheFormValidationOut();
    // With either field empty, no request is sent; a single "all" error asks for both.
    if (email_->text().isEmpty() || password_->text().isEmpty()) {
        appendError(errorList_, "all", localized(kBothFields).toStdString());
        animateTheFormValidation();
        stopAnimation();
        return;
    }
    QPointer<WhiteLoginViewController> self(this);
    ports_.api()->applicationAuth({{"email", email_->text().toStdString()}, {"password", password_->text().toStdString()}},
                                  [self](AccountReply answer) {
                                      if (self) self->signInAnswered(std::move(answer));
                                  });
}

void WhiteLoginViewController::signInAnswered(AccountReply answer) {
    // Only a transport error with no parsed reply counts as a connection failure. A reply that
    // came with an error still goes on to the status check.
    if (!answer.reply && answer.error) {
        replaceError("connection", localized(kNoConnection).toStdString());
        animateTheFormValidation();
        stopAnimation();
        return;
    }
    if (statusIs200(answer.reply)) {
        const ordered_json& reply = *answer.reply;
        // Each of the five values is stored or removed, so nothing from a previous account
        // remains.
        for (auto [key, name] : {std::pair{"Username", "username"}, std::pair{"UserId", "userid"},
                                 std::pair{"AmazonBucket", "amazonbucket"}, std::pair{"AmazonUrl", "amazonurl"},
                                 std::pair{"Avatar", "avatar"}})
            storeAccountValue(ports_, reply, key, name);
        QPointer<WhiteLoginViewController> self(this);
        // The screen change runs on a later event-loop turn, with self as the context, so it is
        // dropped if the screen is destroyed in between.
        auto route = [self] {
            if (!self) return;
            self->stopAnimation();
            const std::string folder = self->ports_.defaultString("workingDirectory").value_or("");
            QTimer::singleShot(0, self, [self, folder] {
                if (self) self->checkDirectoryAndRoute(folder);
            });
        };
        // With a token, routing waits until the credential store confirms it is stored. Without
        // one, the old token is removed and routing happens at once.
        if (auto token = replyText(answer.reply, "Token")) {
            ports_.storeSessionToken(*token, std::move(route));
        } else {
            ports_.removeSessionToken();
            route();
        }
        return;
    }
    // A refusal may name a page. It is opened only when it is an http or https address.
    if (auto url = replyText(answer.reply, "Url"); url && !url->empty()) {
        if (isWebAddress(*url)) ports_.openUrl(*url);
        else logLine("the sign-in reply named an address that is not a web address; it was not opened");
    }
    // The reply's "Message" goes under the email field. A missing message is passed on as nothing.
    replaceError("email", replyText(answer.reply, "Message"));
    animateTheFormValidation();
    stopAnimation();
}

void WhiteLoginViewController::passwordClicked() {
    passwordButton_->setChecked(false);
    startAnimation();
    animateTheFormValidationOut();
    // The reset needs only the first field, and its text is sent as "username" whether it holds a
    // username or an email.
    if (email_->text().isEmpty()) {
        appendError(errorList_, "all", localized(kNeedUsername).toStdString());
        animateTheFormValidation();
        stopAnimation();
        return;
    }
    QPointer<WhiteLoginViewController> self(this);
    ports_.api()->processReset({{"username", email_->text().toStdString()}}, [self](AccountReply answer) {
        if (self) self->resetAnswered(std::move(answer));
    });
}

void WhiteLoginViewController::resetAnswered(AccountReply answer) {
    // Whatever the reset answers, success or not, its "Message" is shown under the email field the
    // same way.
    if (!answer.reply && answer.error) replaceError("connection", localized(kNoConnection).toStdString());
    else replaceError("email", replyText(answer.reply, "Message"));
    animateTheFormValidation();
    stopAnimation();
}

void WhiteLoginViewController::signupClicked() {
    signupButton_->setChecked(false);
    ports_.switchToSignUp();
}

void WhiteLoginViewController::closeClick() { closeConfirm(); }

// Quit ends the program directly, with no confirmation step.
void WhiteLoginViewController::closeConfirm() { ports_.terminate(); }

void WhiteLoginViewController::checkDirectoryAndRoute(const std::string& folder) {
    vantrel::checkDirectoryAndRoute(ports_, folder);
}

}  // namespace vantrel
