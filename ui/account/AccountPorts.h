#pragma once
// What the account screens reach outside themselves (Qt-free): the online service's account
// requests, the delegate's screen changes, the session token, the user defaults, the browser and
// the analytics. The program's ports forward to the delegate and its services (app/); tests use
// a recording double. Every operation is called on the main thread and every handler is called
// once, on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Json.h"

namespace vantrel {

// One account request's outcome: the reply parsed from the body (nothing when there is none or
// it is not JSON), the transport error (nothing when an answer came) and the HTTP status
// (nothing after a transport error).
struct AccountReply {
    std::optional<ordered_json> reply;
    std::optional<std::string> error;
    std::optional<int> status;
};

// One client object of the online service, made for one call.
class AccountRequests {
public:
    using Handler = std::function<void(AccountReply)>;
    virtual ~AccountRequests() = default;
    virtual void applicationAuth(const ordered_json& args, Handler handler) = 0;   // "email", "password"
    virtual void processReset(const ordered_json& args, Handler handler) = 0;      // "username"
    virtual void validateUsername(const ordered_json& args, Handler handler) = 0;  // "username"
    virtual void validateEmail(const ordered_json& args, Handler handler) = 0;     // "email"
    // "email", "username", "password", "fullname", "avatar"
    virtual void signup(const ordered_json& args, Handler handler) = 0;
    // Starts the upload of the avatar pictures and returns at once; its outcome is not reported.
    virtual void uploadAvatarsToS3(const std::string& accessKeyId, const std::string& secretAccessKey,
                                   const std::string& token, const std::string& userId,
                                   const std::string& bucket) = 0;
};

class AccountPorts {
public:
    virtual ~AccountPorts() = default;

    // A new client object for one call.
    virtual std::unique_ptr<AccountRequests> api() = 0;

    // The delegate's screens.
    virtual void switchToSignUp() = 0;
    virtual void switchToSignIn() = 0;
    virtual void goToCreateView() = 0;
    // Opens the remembered project: account window hidden, main window to the front, then the
    // delegate's start-up of the project (dashboard and server, or the setup dialogs).
    virtual void openRememberedProject() = 0;
    virtual void terminate() = 0;

    // The session token: stored in the credential store on a worker (it may wait on an unlock
    // prompt); `stored` follows on the main thread. Nothing removes the earlier one first.
    virtual void storeSessionToken(const std::string& token, std::function<void()> stored) = 0;
    virtual void removeSessionToken() = 0;

    // User defaults.
    virtual std::optional<std::string> defaultString(const std::string& key) = 0;
    virtual void setDefaultString(const std::string& key, const std::string& value) = 0;
    virtual void removeDefault(const std::string& key) = 0;

    // The default browser.
    virtual void openUrl(const std::string& url) = 0;

    // Analytics.
    virtual void identify(const std::string& userId, const ordered_json& traits) = 0;
    virtual void track(const std::string& event, const ordered_json& properties) = 0;

    // The application's support folder ("ProfileImages" lives in it).
    virtual std::string applicationFilesDirectory() = 0;
};

}  // namespace vantrel
