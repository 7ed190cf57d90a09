#pragma once
// The account screens' ports in the program: the online service client (a new `VantrelAPI` per
// call), the delegate's screen changes, the session token (stored on a worker of its own, which
// is joined when the ports go), the defaults, the browser and the analytics. Made by the wiring
// root; main thread.
#include <memory>

#include "platform/SerialQueue.h"
#include "ui/account/AccountPorts.h"

namespace vantrel {

class Analytics;
class Defaults;
class Opener;
class RVAppDelegate;
class SessionToken;
class Shell;

class AccountScreenPorts final : public AccountPorts {
public:
    AccountScreenPorts(RVAppDelegate& delegate, Shell& shell, Defaults& defaults, Opener& opener, Analytics& analytics,
                       SessionToken* token);
    ~AccountScreenPorts() override;

    std::unique_ptr<AccountRequests> api() override;
    void switchToSignUp() override;
    void switchToSignIn() override;
    void goToCreateView() override;
    void openRememberedProject() override;
    void terminate() override;
    void storeSessionToken(const std::string& token, std::function<void()> stored) override;
    void removeSessionToken() override;
    std::optional<std::string> defaultString(const std::string& key) override;
    void setDefaultString(const std::string& key, const std::string& value) override;
    void removeDefault(const std::string& key) override;
    void openUrl(const std::string& url) override;
    void identify(const std::string& userId, const ordered_json& traits) override;
    void track(const std::string& event, const ordered_json& properties) override;
    std::string applicationFilesDirectory() override;

private:
    RVAppDelegate& delegate_;
    Shell& shell_;
    Defaults& defaults_;
    Opener& opener_;
    Analytics& analytics_;
    SessionToken* token_;
    // Last: goes first, so no store outlives what it reaches.
    std::unique_ptr<SerialQueue> tokenQueue_;
};

}  // namespace vantrel
