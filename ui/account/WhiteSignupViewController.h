#pragma once
// The signup screen: full name, user name, e-mail address, password and an optional avatar
// (DropImageView). The user name and the e-mail address are tested with the service as the user
// leaves each field; the signup creates the account, stores the session token (credential store)
// and the defaults "username" and "userid", sets the analytics identity, starts the avatar upload
// without waiting for it and routes as the login screen does. The picker's "FlashMessage"
// notices become "image" entries of the error list for the whole run.
//
// Leaving a field: Return tests nothing; Tab/Backtab test unless no other field follows in the
// focus chain; any other ending tests. The fields keep what was typed across wake-ups.
#include <QPointer>

#include "platform/NotificationCenter.h"
#include "ui/forms/FloatingLabelFields.h"
#include "ui/forms/ValidationError.h"
#include "ui/Screen.h"
#include "ui/support/Spinner.h"

namespace vantrel {

class AccountPorts;
struct AccountReply;
class ColouredButtonCell;
class DropImageView;
class ImageView;
class MaxLengthFormatter;
class Panels;
class ValidationArrow;
class ValidationWarning;

class WhiteSignupViewController : public ScreenView {
    Q_OBJECT
public:
    static constexpr const char* kAllFields = "Please complete all fields to continue";
    static constexpr const char* kBadEmail = "Please enter a valid email address";
    // The e-mail pattern as written (430 characters); matched against the whole text, ignoring
    // letter case.
    static const char* const kEmailPattern;

    WhiteSignupViewController(AccountPorts& ports, Timers& timers, NotificationCenter& notifications, Panels& panels,
                              QWidget* parent = nullptr);
    ~WhiteSignupViewController() override;

    void wakeUp() override;

    // Actions.
    void signUpClick();
    void cancelClick();
    void closeApp();

    // The text-field delegate operation.
    void controlTextDidEndEditing(ClearingTextField* field, TextMovement movement);
    void validateUsername();
    void validateEmail();
    void validatePassword() {}
    static bool validateEmail(const std::string& text);
    void addtoErrorList(const ordered_json& userInfo);

    void startAnimation();
    void stopAnimation();
    void animateTheFormValidation();
    void animateTheFormValidationOut();
    void removeFromErrorList(const std::string& field);
    void checkDirectoryAndRoute(const std::string& folder);

    // Outlets.
    ClearingTextField* fullname() const { return fullname_; }
    ClearingTextField* username() const { return username_; }
    ClearingTextField* email() const { return email_; }
    InfoSecureTextField* password() const { return password_; }
    DropImageView* dropImage() const { return dropImage_; }
    ColouredButtonCell* cancelButton() const { return cancelButton_; }
    ColouredButtonCell* signupButton() const { return signupButton_; }
    ValidationWarning* validationWarning() const { return validationWarning_; }
    ValidationArrow* validationArrow() const { return validationArrow_; }
    ImageView* logoLogin() const { return logoLogin_; }
    QWidget* spinnyView() const { return spinnyView_; }
    Spinner* rotating() const { return rotating_; }
    MaxLengthFormatter* fullnameFormatter() const { return fullnameFormatter_; }
    MaxLengthFormatter* emailFormatter() const { return emailFormatter_; }
    MaxLengthFormatter* passwordFormatter() const { return passwordFormatter_; }
    const ErrorList& errorList() const { return errorList_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildView();
    void awakeFromNib();
    void placeForm();
    void replaceError(const std::string& field, std::optional<std::string> message);
    void testAnswered(const std::string& field, AccountReply answer);
    void signupAnswered(AccountReply answer, const std::string& emailText, const std::function<void()>& startUpload);
    bool followedInFocusChain(QWidget* field) const;

    AccountPorts& ports_;
    Timers& timers_;
    NotificationCenter& notifications_;
    Observation flashMessages_;
    ErrorList errorList_;
    ClearingTextField* fullname_ = nullptr;
    ClearingTextField* username_ = nullptr;
    ClearingTextField* email_ = nullptr;
    InfoSecureTextField* password_ = nullptr;
    DropImageView* dropImage_ = nullptr;
    ColouredButtonCell* cancelButton_ = nullptr;
    ColouredButtonCell* signupButton_ = nullptr;
    ColouredButtonCell* closeButton_ = nullptr;
    ValidationWarning* validationWarning_ = nullptr;
    ValidationArrow* validationArrow_ = nullptr;
    ImageView* logoLogin_ = nullptr;
    QWidget* spinnyView_ = nullptr;
    QPointer<Spinner> rotating_;
    MaxLengthFormatter* fullnameFormatter_ = nullptr;
    MaxLengthFormatter* emailFormatter_ = nullptr;
    MaxLengthFormatter* passwordFormatter_ = nullptr;
};

}  // namespace vantrel
