#pragma once
// An anonymous remote of a repository: the address is used as given and nothing is stored in the
// repository's configuration. The server's authentication is answered by a credential callback
// with the user name and password (a plain user-and-password credential), offered once per
// connection: a refused login ends the operation instead of asking again. The password never
// goes into the address, a log line or an error text of ours.
//
// Every fetch and push runs under limits (`TransferLimits`): it ends with a failure when the
// remote makes no progress for `stall` (no bytes of a pack, no progress message, no step of the
// library), when the whole operation passes its own limit, or when `stop` is requested (the
// application quits). libgit2 reads its sockets with no time-out of its own: the limits are kept
// by a watchdog (platform/CallWatchdog.h) that interrupts the blocked read.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "publish/git/Git.h"

namespace vantrel {
class CallWatchdog;
}

namespace vantrel::git {

struct TransferLimits {
    std::chrono::milliseconds stall = std::chrono::seconds(60);
    std::chrono::milliseconds fetch = std::chrono::minutes(10);
    std::chrono::milliseconds push = std::chrono::minutes(30);
    std::stop_token stop;
};

class Remote {
public:
    static std::optional<Remote> anonymous(Repository& repository, const std::string& url,
                                           Outcome* outcome = nullptr);
    void setCredentials(std::string username, std::string password);
    void setLimits(TransferLimits limits) { limits_ = std::move(limits); }

    // Downloads what `refspecs` name. Afterwards `advertised` gives the tips the server listed.
    Outcome fetch(const std::vector<std::string>& refspecs);
    // The tip the server advertised for `refName` in the last fetch; nothing when it has none.
    std::optional<Oid> advertised(const std::string& refName) const;
    // Pushes `refspecs`; a reference the server refuses makes the push fail with its reason.
    // Unless a refspec asks for it with "+", no remote reference is replaced: a push whose new
    // commit does not contain the remote's current tip fails before anything is sent (servers
    // accept such updates unless configured not to).
    Outcome push(const std::vector<std::string>& refspecs);

    // For tests: how often the credential callback was asked in the last operation.
    int credentialRequests() const { return auth_->requests; }

private:
    struct Auth {
        std::string username, password;
        int requests = 0;
        std::string refused;  // the first reference the server refused, with its reason
        git_repository* repository = nullptr;
        std::vector<std::string> forced;  // remote references a "+" refspec may replace
        CallWatchdog* watch = nullptr;    // the running operation's, while there is one
    };
    Remote(git_remote* remote, Repository& repository);
    git_remote_callbacks callbacks();
    static int credential(git_credential** out, const char* url, const char* usernameFromUrl,
                          unsigned int allowed, void* payload);
    static int pushUpdate(const char* refname, const char* status, void* payload);
    static int negotiation(const git_push_update** updates, size_t count, void* payload);
    // The progress callbacks: each tells the watchdog, and cancels once it has ended the call.
    static int moved(void* payload);
    // Runs `call` under the limits; its outcome, or why the watchdog ended it.
    Outcome watched(const char* what, std::chrono::milliseconds whole, const std::function<int()>& call);

    Owned<git_remote, git_remote_free> remote_;
    Repository* repository_;
    std::unique_ptr<Auth> auth_;  // stable address for the callbacks
    TransferLimits limits_;
};

}  // namespace vantrel::git
