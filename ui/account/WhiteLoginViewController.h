#pragma once
// The login screen: sign in with a user name or e-mail address and a password, ask for a password
// reset, go to the signup screen, or quit. Built in code (`buildView`, whose end is
// `awakeFromNib`); shown in the account window, which sends `wakeUp` each time it shows it.
//
// Sign-in: empty fields are refused here ("all" entry, nothing sent). A reply with "Status" 200
// stores the account values (the token in the credential store on a worker, then the defaults
// "username", "userid", "amazonbucket", "amazonurl", "avatar"; a value the reply lacks removes
// its default) and routes on a later turn of the main loop. No answer → the "connection" entry;
// any other reply → its "Message" as the "email" entry, and its "Url" opened when it is an http or
// https address. Every end of a wait stops the spinner. The password is sent and never kept.
#include <QPointer>

#include "ui/forms/ValidationError.h"
#include "ui/Screen.h"
#include "ui/support/Spinner.h"

namespace vantrel {

class AccountPorts;
struct AccountReply;
class ClearingTextField;
class ColouredButtonCell;
class ImageView;
class InfoSecureTextField;
class MaxLengthFormatter;
class ValidationArrow;
class ValidationWarning;
class WhiteCircleView;

class WhiteLoginViewController : public ScreenView {
    Q_OBJECT
public:
    static constexpr const char* kBothFields = "Please complete both fields to continue";
    static constexpr const char* kNeedUsername = "You must enter your username or email";
    static constexpr const char* kNoConnection = "We could not connect to the Vantrel servers";

    WhiteLoginViewController(AccountPorts& ports, Timers& timers, QWidget* parent = nullptr);
    ~WhiteLoginViewController() override;

    void wakeUp() override;

    // Actions.
    void submitClicked();
    void passwordClicked();
    void signupClicked();
    void closeClick();
    void closeConfirm();

    void startAnimation();
    void stopAnimation();
    void animateTheFormValidation();
    void animateTheFormValidationOut();
    void removeFromErrorList(const std::string& field);
    void checkDirectoryAndRoute(const std::string& folder);

    // Outlets.
    ClearingTextField* email() const { return email_; }
    InfoSecureTextField* password() const { return password_; }
    ColouredButtonCell* loginButton() const { return loginButton_; }
    ColouredButtonCell* passwordButton() const { return passwordButton_; }
    ColouredButtonCell* signupButton() const { return signupButton_; }
    ColouredButtonCell* closeButton() const { return closeButton_; }
    ValidationWarning* validationWarning() const { return validationWarning_; }
    ValidationArrow* validationArrow() const { return validationArrow_; }
    ImageView* logoLogin() const { return logoLogin_; }
    QWidget* spinnyView() const { return spinnyView_; }
    Spinner* rotating() const { return rotating_; }
    MaxLengthFormatter* usernameFormatter() const { return usernameFormatter_; }
    MaxLengthFormatter* passwordFormatter() const { return passwordFormatter_; }
    const ErrorList& errorList() const { return errorList_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildView();
    void awakeFromNib();
    void signInAnswered(AccountReply answer);
    void resetAnswered(AccountReply answer);
    void replaceError(const std::string& field, std::optional<std::string> message);

    AccountPorts& ports_;
    Timers& timers_;
    ErrorList errorList_;
    ClearingTextField* email_ = nullptr;
    InfoSecureTextField* password_ = nullptr;
    ColouredButtonCell* loginButton_ = nullptr;
    ColouredButtonCell* passwordButton_ = nullptr;
    ColouredButtonCell* signupButton_ = nullptr;
    ColouredButtonCell* closeButton_ = nullptr;
    ValidationWarning* validationWarning_ = nullptr;
    ValidationArrow* validationArrow_ = nullptr;
    ImageView* logoLogin_ = nullptr;
    ImageView* logoBusy_ = nullptr;
    WhiteCircleView* whiteCircleView_ = nullptr;
    QWidget* spinnyView_ = nullptr;
    QPointer<Spinner> rotating_;
    MaxLengthFormatter* usernameFormatter_ = nullptr;
    MaxLengthFormatter* passwordFormatter_ = nullptr;
};

}  // namespace vantrel
