/*
 * Builds the signup screen in code and runs it. Leaving a field sends that field to the account
 * service for a check. The sign-up button sends all four fields at once. Every message goes into
 * one error list keyed by field: empty fields, a badly shaped address, service replies and the
 * avatar picker's "FlashMessage" notices. animateTheFormValidation shows that list in the bubble,
 * then placeForm moves the form below it. Each reply callback holds a QPointer, so an answer that
 * arrives after the screen is destroyed is dropped. A successful signup stores the account values,
 * starts the avatar upload and routes once the session token is stored.
 */
#include "ui/account/WhiteSignupViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>

#include "core/Log.h"
#include "core/Regex.h"
#include "core/Utilities.h"
#include "ui/ColouredButtonCell.h"
#include "ui/Colours.h"
#include "ui/account/AccountForm.h"
#include "ui/account/AccountPorts.h"
#include "ui/account/AccountViews.h"
#include "ui/account/DropImageView.h"
#include "ui/forms/Formatters.h"
#include "ui/forms/ValidationViews.h"
#include "ui/support/AppImages.h"
#include "ui/support/ImageView.h"
#include "ui/support/Localized.h"
#include "ui/support/Spinner.h"
#include "ui/support/TextMeasure.h"

namespace vantrel {
namespace {
// The message bubble's room between the avatar and the first field, and what lies below it.
constexpr int kBubbleTop = 118;
// kBubbleTop and kBubbleRoom equal the warning's built y and height (118 and 36), so a one-line
// bubble needs no shift. kFormBottom is the bottom of the Cancel/Quit row (446 + 36).
constexpr int kBubbleRoom = 36;
constexpr int kFormBottom = 482;
}  // namespace

// validateEmail(text) wraps this pattern in a non-capturing group between \A and \z. It compiles
// it once, ignoring case.
const char* const WhiteSignupViewController::kEmailPattern =
    R"re((?:[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re";

// The notice observer captures a QPointer, not this, so a notice handled after the screen is gone
// does nothing. The picker is made after buildView, and awakeFromNib runs last because it sets the
// formatters buildView creates.
WhiteSignupViewController::WhiteSignupViewController(AccountPorts& ports, Timers& timers,
                                                     NotificationCenter& notifications, Panels& panels,
                                                     QWidget* parent)
    : ScreenView(parent), ports_(ports), timers_(timers), notifications_(notifications) {
    setObjectName("WhiteSignupViewController");
    QPointer<WhiteSignupViewController> self(this);
    flashMessages_ = notifications_.addObserver("FlashMessage", [self](const Notification& n) {
        if (self) self->addtoErrorList(n.userInfo);
    });
    buildView();
    const QString profileImages =
        QString::fromStdString((std::filesystem::path(ports_.applicationFilesDirectory()) / "ProfileImages").string());
    dropImage_ = new DropImageView(notifications_, panels, profileImages, this);
    // The picker is centred on the 420-wide screen ((420 − 100) / 2 = 160). It ends at y 116, just
    // above the bubble's top at 118.
    dropImage_->setGeometry(160, 16, 100, 100);
    awakeFromNib();
}

WhiteSignupViewController::~WhiteSignupViewController() = default;

void WhiteSignupViewController::buildView() {
    // Every widget sits at fixed coordinates on a 420×520 screen. placeForm later moves rows down
    // by the bubble's extra height.
    resize(420, 520);
    logoLogin_ = new ImageView(this);
    logoLogin_->setGeometry(20, 20, 40, 40);
    logoLogin_->setImage(AppImages::named("vantrel"));
    spinnyView_ = new QWidget(this);
    spinnyView_->setObjectName("spinnyView");
    spinnyView_->setGeometry(30, 30, 20, 20);

    // The fields sit 54 apart at y 160, 214, 268 and 322. placeForm moves each field's parent
    // widget back to these same values, so a change here must be made in its rows table too.
    fullname_ = account::fieldInBox<ClearingTextField>(this, QRect(60, 160, 300, 50), localized("Full Name"), "fullname");
    username_ = account::fieldInBox<ClearingTextField>(this, QRect(60, 214, 300, 50), localized("Username"), "username");
    email_ = account::fieldInBox<ClearingTextField>(this, QRect(60, 268, 300, 50), localized("Email"), "email");
    password_ = account::fieldInBox<InfoSecureTextField>(this, QRect(60, 322, 300, 50), localized("Password"), "password");
    // followedInFocusChain walks this chain, so this order decides which field counts as followed
    // when Tab ends editing.
    setTabOrder(fullname_, username_);
    setTabOrder(username_, email_);
    setTabOrder(email_, password_);
    // The maxima are set later, in awakeFromNib.
    fullnameFormatter_ = new MaxLengthFormatter(this);
    emailFormatter_ = new MaxLengthFormatter(this);
    passwordFormatter_ = new MaxLengthFormatter(this);
    attachFormatter(fullname_, fullnameFormatter_);
    attachFormatter(email_, emailFormatter_);
    attachFormatter(password_, passwordFormatter_);

    signupButton_ = new ColouredButtonCell(localized("Sign Up"), this);
    signupButton_->setObjectName("signupButton");
    signupButton_->setGeometry(60, 390, 300, 44);
    cancelButton_ = new ColouredButtonCell(localized("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setFontSize("small");
    cancelButton_->setGeometry(60, 446, 145, 36);
    closeButton_ = new ColouredButtonCell(localized("Quit"), this);
    closeButton_->setObjectName("closeButton");
    closeButton_->setFontSize("small");
    closeButton_->setStandardBackground(Colours::darkGreyButton());
    closeButton_->setRollover(Colours::darkGreyButtonRollover());
    closeButton_->setClick(Colours::darkGreyButtonClick());
    closeButton_->setGeometry(215, 446, 145, 36);

    // The bubble starts at kBubbleTop with height kBubbleRoom. The arrow sits at its bottom edge
    // (118 + 36 = 154), centred under it: the bubble's centre is 60 + 150 = 210, minus half the
    // arrow's width gives 205. Both stay hidden until there is an error to show.
    validationWarning_ = new ValidationWarning(this);
    validationWarning_->setObjectName("validationWarning");
    validationWarning_->setGeometry(60, 118, 300, 36);
    validationArrow_ = new ValidationArrow(this);
    validationArrow_->setObjectName("validationArrow");
    validationArrow_->setGeometry(205, 154, 10, 6);
    validationWarning_->hide();
    validationArrow_->hide();

    connect(signupButton_, &QAbstractButton::clicked, this, [this] { signUpClick(); });
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelClick(); });
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeApp(); });
    // The lambda captures the field, so one handler can tell which field ended. The cast lets the
    // password field share the ClearingTextField signal.
    for (ClearingTextField* field : {fullname_, username_, email_, static_cast<ClearingTextField*>(password_)}) {
        connect(field, &ClearingTextField::endedEditing, this,
                [this, field](TextMovement movement) { controlTextDidEndEditing(field, movement); });
    }
}

void WhiteSignupViewController::awakeFromNib() {
    // Limits in characters: full name 200, e-mail 150, password 50.
    fullnameFormatter_->setMaximumLength(200);
    emailFormatter_->setMaximumLength(150);
    passwordFormatter_->setMaximumLength(50);
}

void WhiteSignupViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

// Runs each time the screen is shown. It drops any bubble from a previous visit, which also
// returns the form to its built place. The spinner is created only while rotating_ is null, so it
// is reused across wake-ups. Its centre (10, 10) is the middle of the 20×20 spinnyView. Typed text
// is kept.
void WhiteSignupViewController::wakeUp() {
    animateTheFormValidationOut();
    cancelButton_->setStandardBackground(Colours::lightGreyButton());
    cancelButton_->setRollover(Colours::lightGreyButtonRollover());
    cancelButton_->setClick(Colours::lightGreyButtonClick());
    signupButton_->setStandardBackground(Colours::blueButton());
    signupButton_->setRollover(Colours::blueButtonRollover());
    signupButton_->setClick(Colours::blueButtonClick());
    if (!rotating_) rotating_ = new Spinner(timers_, 0.2, spinnyView_);
    rotating_->setCentre(QPointF(10, 10));
    rotating_->rebuild();
    logoLogin_->show();
    spinnyView_->hide();
}

// The logo (20,20, 40×40) and the spinner area (30,30, 20×20) share the centre (40, 40). Swapping
// them shows the spinner in the logo's place.
void WhiteSignupViewController::startAnimation() {
    logoLogin_->hide();
    spinnyView_->show();
}

void WhiteSignupViewController::stopAnimation() {
    logoLogin_->show();
    spinnyView_->hide();
}

// placeForm reads the bubble's new height and hidden state, so it must run after the shared helper
// has filled in the bubble.
void WhiteSignupViewController::animateTheFormValidation() {
    vantrel::animateTheFormValidation(errorList_, *validationWarning_, *validationArrow_);
    placeForm();
}

void WhiteSignupViewController::animateTheFormValidationOut() {
    vantrel::animateTheFormValidationOut(*validationWarning_, *validationArrow_);
    placeForm();
}

// A one-line bubble sits in its room under the avatar. A taller one keeps that top and grows
// downward, and the fields and buttons move down by what it adds: it covers neither the
// avatar nor a field, and the screen grows when the window would cut the buttons off.
void WhiteSignupViewController::placeForm() {
    // Example: say one line measures 30. Then room = max(36, 30) = 36. A two-line bubble 58 high
    // gives extra 22 and bottom 118 + 36 + 22 = 176. The bubble stays at y 176 − 58 = 118, the
    // arrow moves to 176, the full-name box to 182, and the minimum height becomes 482 + 22 + 20 =
    // 524.
    const int bubble = validationWarning_->height();
    const int oneLine = static_cast<int>(std::ceil(
        TextMeasure::height("X", validationWarning_->textFont(), validationWarning_->width()) +
        ValidationWarning::kExtraHeight));
    // Taking the larger of the two means a one-line bubble never shifts the form, even when the
    // font makes a line taller than 36.
    const int room = std::max(kBubbleRoom, oneLine);
    // A hidden bubble gives extra 0, which puts every row back at its built y.
    const int extra = validationWarning_->isHidden() ? 0 : std::max(0, bubble - room);
    const int bottom = kBubbleTop + kBubbleRoom + extra;
    validationWarning_->move(validationWarning_->x(), bottom - bubble);
    validationArrow_->move(validationArrow_->x(), bottom);
    const std::pair<QWidget*, int> rows[] = {
        {fullname_->parentWidget(), 160}, {username_->parentWidget(), 214}, {email_->parentWidget(), 268},
        {password_->parentWidget(), 322}, {signupButton_, 390},             {cancelButton_, 446},
        {closeButton_, 446}};
    for (const auto& [w, y] : rows) w->move(w->x(), y + extra);
    // With no extra height the minimum is 0, so the window keeps its normal size. With extra
    // height it leaves room for the moved buttons plus a 20-pixel margin.
    setMinimumHeight(extra > 0 ? kFormBottom + extra + 20 : 0);
}

void WhiteSignupViewController::removeFromErrorList(const std::string& field) {
    vantrel::removeFromErrorList(errorList_, field);
}

// Removing before appending makes the new message take the place of the field's earlier one
// instead of adding a second.
void WhiteSignupViewController::replaceError(const std::string& field, std::optional<std::string> message) {
    removeFromErrorList(field);
    appendError(errorList_, field, std::move(message));
}

// Walks the focus chain from the field until it comes back round to it. Returns true as soon as
// another widget takes Tab focus, is enabled and is visible in the window.
bool WhiteSignupViewController::followedInFocusChain(QWidget* field) const {
    for (QWidget* next = field->nextInFocusChain(); next && next != field; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(window())) return true;
    }
    return false;
}

void WhiteSignupViewController::controlTextDidEndEditing(ClearingTextField* field, TextMovement movement) {
    // Per the header: Return tests nothing, and Tab or Backtab test only when another field
    // follows in the focus chain.
    if (movement == TextMovement::Return) return;
    if ((movement == TextMovement::Tab || movement == TextMovement::Backtab) && !followedInFocusChain(field)) return;
    if (field == fullname_) {
        // The user name is filled in only when it is empty and a full name was typed, so a typed
        // user name is never overwritten. The slug is then tested like a typed name.
        if (username_->text().isEmpty() && !fullname_->text().isEmpty()) {
            username_->setText(QString::fromStdString(Utilities::slugify(fullname_->text().toStdString())));
            validateUsername();
        }
    } else if (field == username_) {
        validateUsername();
    } else if (field == email_) {
        validateEmail();
    } else if (field == password_) {
        validatePassword();
    }
}

// No answer leaves the list as it is. A 200 redraws the list, from which the caller has already
// removed this field, so an earlier error disappears. Any other reply puts its "Message" in as the
// field's entry.
void WhiteSignupViewController::testAnswered(const std::string& field, AccountReply answer) {
    if (answer.error) {
        if (field == "email") stopAnimation();
        return;
    }
    if (statusIs200(answer.reply)) {
        animateTheFormValidation();
        return;
    }
    replaceError(field, replyText(answer.reply, "Message"));
    animateTheFormValidation();
}

// The "image" and "username" entries are cleared before asking. The request goes out even for an
// empty user name.
void WhiteSignupViewController::validateUsername() {
    removeFromErrorList("image");
    removeFromErrorList("username");
    QPointer<WhiteSignupViewController> self(this);
    ports_.api()->validateUsername({{"username", username_->text().toStdString()}}, [self](AccountReply answer) {
        if (self) self->testAnswered("username", std::move(answer));
    });
}

void WhiteSignupViewController::validateEmail() {
    removeFromErrorList("image");
    removeFromErrorList("email");
    const std::string text = email_->text().toStdString();
    // An empty address is neither shape-checked nor sent; its old entries are already gone.
    if (text.empty()) return;
    // The shape is checked locally first, so only an address that matches reaches the service.
    if (!validateEmail(text)) {
        appendError(errorList_, "email", localized(kBadEmail).toStdString());
        animateTheFormValidation();
        return;
    }
    QPointer<WhiteSignupViewController> self(this);
    ports_.api()->validateEmail({{"email", text}}, [self](AccountReply answer) {
        if (self) self->testAnswered("email", std::move(answer));
    });
}

// The pattern is built on the first call and kept. When Regex::make yields nothing, every address
// is refused.
bool WhiteSignupViewController::validateEmail(const std::string& text) {
    // The whole text must match: \A and \z, since ^ and $ would let a final line break through.
    static const auto pattern =
        Regex::make(std::string("\\A(?:") + kEmailPattern + ")\\z", Regex::CaseInsensitive);
    return pattern && pattern->matches(text);
}

// A notice without a string "field" counts as "image". A non-empty string "error" replaces that
// field's entry; otherwise only the "image" entry is removed. Example: {"error":"Too large"} makes
// "Too large" the "image" entry. The bubble is redrawn either way.
void WhiteSignupViewController::addtoErrorList(const ordered_json& userInfo) {
    const std::string field = userInfo.is_object() && userInfo.contains("field") && userInfo["field"].is_string()
                                  ? userInfo["field"].get<std::string>()
                                  : std::string("image");
    const bool hasError = userInfo.is_object() && userInfo.contains("error") && userInfo["error"].is_string() &&
                          !userInfo["error"].get<std::string>().empty();
    if (hasError) replaceError(field, userInfo["error"].get<std::string>());
    else removeFromErrorList("image");
    animateTheFormValidation();
}

// The button stays disabled while the request is out, so a second click cannot send it twice.
// Every failure path re-enables it, and so does the route after success.
void WhiteSignupViewController::signUpClick() {
    startAnimation();
    signupButton_->setChecked(false);
    signupButton_->setEnabled(false);
    removeFromErrorList("all");
    removeFromErrorList("image");
    if (email_->text().isEmpty() || username_->text().isEmpty() || password_->text().isEmpty() ||
        fullname_->text().isEmpty()) {
        appendError(errorList_, "all", localized(kAllFields).toStdString());
        animateTheFormValidation();
        stopAnimation();
        signupButton_->setEnabled(true);
        return;
    }
    const std::string emailText = email_->text().toStdString();
    // The avatar file name comes from the same ProfileImages folder the picker was given.
    const std::string avatar =
        avatarFileName((std::filesystem::path(ports_.applicationFilesDirectory()) / "ProfileImages").string());
    // The callback captures this shared_ptr, so the upload runs on the same client object that
    // sent the signup.
    std::shared_ptr<AccountRequests> api = ports_.api();
    QPointer<WhiteSignupViewController> self(this);
    api->signup({{"email", emailText},
                 {"username", username_->text().toStdString()},
                 {"password", password_->text().toStdString()},
                 {"fullname", fullname_->text().toStdString()},
                 {"avatar", avatar}},
                [self, api, emailText](AccountReply answer) {
                    // If the screen is gone, the reply is dropped and no upload starts.
                    if (!self) return;
                    // The upload starts on the signup's own client object, with the reply's five
                    // storage values as texts; without all of them there is nothing to upload with.
                    auto upload = [api, reply = answer.reply.value_or(ordered_json::object())] {
                        std::vector<std::string> storage;
                        // Collects the non-empty strings in this order; positions 0 to 4 become
                        // uploadAvatarsToS3's arguments. Example: no "Token" leaves four values,
                        // so only the log line is written.
                        for (const char* key : {"AccessKeyId", "SecretAccessKey", "Token", "Id", "AmazonBucket"}) {
                            auto it = reply.is_object() ? reply.find(key) : reply.end();
                            if (reply.is_object() && it != reply.end() && it->is_string() && !it->get<std::string>().empty())
                                storage.push_back(it->get<std::string>());
                        }
                        if (storage.size() == 5)
                            api->uploadAvatarsToS3(storage[0], storage[1], storage[2], storage[3], storage[4]);
                        else
                            logLine("the signup reply lacks storage values; the avatar pictures were not uploaded");
                    };
                    // The upload is built here, but signupAnswered calls it only on a 200 reply.
                    self->signupAnswered(std::move(answer), emailText, std::move(upload));
                });
}

void WhiteSignupViewController::signupAnswered(AccountReply answer, const std::string& emailText,
                                               const std::function<void()>& startUpload) {
    // A missing answer uses its error text as the "all" entry. A reply with any other status uses
    // its "Message".
    if (answer.error) {
        replaceError("all", *answer.error);
    } else if (answer.status != 200) {
        replaceError("all", replyText(answer.reply, "Message"));
    } else {
        const ordered_json reply = answer.reply.value_or(ordered_json::object());
        storeAccountValue(ports_, reply, "Username", "username");
        storeAccountValue(ports_, reply, "Id", "userid");
        // The analytics identity is the reply's "Id", or an empty string when it is missing, with
        // the typed address as "$email".
        ports_.identify(replyText(reply, "Id").value_or(""), {{"$email", emailText}});
        ports_.track("$signup", ordered_json::object());
        // The spinner stops and the upload starts before the token is stored. Only the route waits
        // for the token.
        stopAnimation();
        startUpload();
        QPointer<WhiteSignupViewController> self(this);
        // The route reads "workingDirectory" when it runs (empty when unset) and re-enables the
        // button before routing.
        auto route = [self] {
            if (!self) return;
            const std::string folder = self->ports_.defaultString("workingDirectory").value_or("");
            self->signupButton_->setEnabled(true);
            self->checkDirectoryAndRoute(folder);
        };
        // With a token, the route runs after the credential store calls back. Without one, any
        // stored token is removed and the route runs at once.
        if (auto token = replyText(reply, "UserToken")) {
            ports_.storeSessionToken(*token, std::move(route));
        } else {
            ports_.removeSessionToken();
            route();
        }
        return;
    }
    // Only the failure paths reach here: they show the "all" entry, stop the spinner and re-enable
    // the button.
    animateTheFormValidation();
    stopAnimation();
    signupButton_->setEnabled(true);
}

// Typed text stays in the fields for the next visit.
void WhiteSignupViewController::cancelClick() {
    cancelButton_->setChecked(false);
    ports_.switchToSignIn();
}

void WhiteSignupViewController::closeApp() { ports_.terminate(); }

// Uses the same folder check and routing as the login screen.
void WhiteSignupViewController::checkDirectoryAndRoute(const std::string& folder) {
    vantrel::checkDirectoryAndRoute(ports_, folder);
}

}  // namespace vantrel
