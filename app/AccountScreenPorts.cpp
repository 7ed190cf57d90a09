/*
 * Adapts the program's delegate, shell, defaults, opener, analytics and session-token store to the
 * account screens' port interface, mostly by forwarding each call unchanged. Online requests go
 * through a fresh `VantrelAPI` wrapped in an adapter that folds the client's separate reply, error
 * and HTTP response into one `AccountReply`. Storing the session token is the one step that leaves
 * the calling thread: it runs on a private serial queue and reports back through the main queue.
 */
#include "app/AccountScreenPorts.h"

#include "platform/Analytics.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Opener.h"
#include "service/VantrelAPI.h"
#include "app/RVAppDelegate.h"
#include "app/SessionToken.h"
#include "app/Shell.h"

namespace vantrel {
namespace {

// The account requests of one `VantrelAPI` object.
class ServiceAccountRequests final : public AccountRequests {
public:
    // Takes ownership of the client, so each adapter has its client for its whole life.
    explicit ServiceAccountRequests(std::unique_ptr<VantrelAPI> api) : api_(std::move(api)) {}

    void applicationAuth(const ordered_json& args, Handler handler) override {
        api_->applicationAuth(args, replyOnly(std::move(handler)));
    }
    void processReset(const ordered_json& args, Handler handler) override {
        api_->processReset(args, replyOnly(std::move(handler)));
    }
    void validateUsername(const ordered_json& args, Handler handler) override {
        api_->validateUsername(args, replyOnly(std::move(handler)));
    }
    void validateEmail(const ordered_json& args, Handler handler) override {
        api_->validateEmail(args, replyOnly(std::move(handler)));
    }
    void signup(const ordered_json& args, Handler handler) override {
        api_->signup(args, [handler = std::move(handler)](std::optional<ordered_json> reply,
                                                          std::optional<std::string> error,
                                                          std::optional<HttpReply> response) {
            // The status starts empty and is filled only when the client passed a response: a
            // reply carrying status 409 gives `answer.status == 409` beside whatever body and
            // error came with it.
            AccountReply answer{std::move(reply), std::move(error), std::nullopt};
            if (response) answer.status = response->status;
            handler(std::move(answer));
        });
    }
    // No handler is taken, so the caller learns nothing of the upload's outcome from here.
    void uploadAvatarsToS3(const std::string& accessKeyId, const std::string& secretAccessKey,
                           const std::string& token, const std::string& userId, const std::string& bucket) override {
        api_->uploadAvatarsToS3(accessKeyId, secretAccessKey, token, userId, bucket);
    }

private:
    // Wraps a handler for the two-argument callbacks; the status stays empty because these
    // requests hand back no HTTP response, and only signup fills it.
    static VantrelAPI::ReplyHandler replyOnly(Handler handler) {
        return [handler = std::move(handler)](std::optional<ordered_json> reply, std::optional<std::string> error) {
            handler(AccountReply{std::move(reply), std::move(error), std::nullopt});
        };
    }
    std::unique_ptr<VantrelAPI> api_;
};

}  // namespace

AccountScreenPorts::AccountScreenPorts(RVAppDelegate& delegate, Shell& shell, Defaults& defaults, Opener& opener,
                                       Analytics& analytics, SessionToken* token)
    : delegate_(delegate),
      shell_(shell),
      defaults_(defaults),
      opener_(opener),
      analytics_(analytics),
      token_(token),
      tokenQueue_(std::make_unique<SerialQueue>()) {}

AccountScreenPorts::~AccountScreenPorts() { tokenQueue_->shutdown(); }

// Each call wraps a new client from the delegate; the caller owns the result.
std::unique_ptr<AccountRequests> AccountScreenPorts::api() {
    return std::make_unique<ServiceAccountRequests>(delegate_.api());
}

void AccountScreenPorts::switchToSignUp() { delegate_.switchToSignUp(); }
void AccountScreenPorts::switchToSignIn() { delegate_.switchToSignIn(); }
void AccountScreenPorts::goToCreateView() { delegate_.goToCreateView(); }

// The account window is hidden only when it is shown, and the main window comes to the front
// before the delegate starts things up.
void AccountScreenPorts::openRememberedProject() {
    if (shell_.accountWindowVisible()) shell_.hideAccountWindow();
    shell_.bringMainWindowToFront();
    delegate_.startThingsUp();
}

void AccountScreenPorts::terminate() { delegate_.quit(); }

// With no token store, `stored` still runs, posted to the main queue rather than called inline, so
// the caller sees the same asynchronous order either way.
void AccountScreenPorts::storeSessionToken(const std::string& token, std::function<void()> stored) {
    if (!token_) {
        MainQueue::post(std::move(stored));
        return;
    }
    // The store may wait on an unlock prompt: never on the main thread.
    tokenQueue_->post([store = token_, token, stored = std::move(stored)]() mutable {
        // The token was copied into the task, so the caller's string may already be gone when the
        // worker runs.
        store->set(token);
        MainQueue::post(std::move(stored));
    });
}

void AccountScreenPorts::removeSessionToken() {
    // Removal runs inline on the calling thread, unlike storing; with no store it does nothing.
    if (token_) token_->remove();
}

std::optional<std::string> AccountScreenPorts::defaultString(const std::string& key) { return defaults_.string(key); }
void AccountScreenPorts::setDefaultString(const std::string& key, const std::string& value) {
    defaults_.setString(key, value);
}
void AccountScreenPorts::removeDefault(const std::string& key) { defaults_.remove(key); }
void AccountScreenPorts::openUrl(const std::string& url) { opener_.openUrl(url); }
void AccountScreenPorts::identify(const std::string& userId, const ordered_json& traits) {
    analytics_.identify(userId, traits);
}
void AccountScreenPorts::track(const std::string& event, const ordered_json& properties) {
    analytics_.track(event, properties);
}
std::string AccountScreenPorts::applicationFilesDirectory() { return Utilities::applicationFilesDirectory().string(); }

}  // namespace vantrel
