#pragma once
// An anonymous remote of a repository: the address is used as given and nothing is stored in the
// repository's configuration. The server's authentication is answered by a credential callback
// with the user name and password (a plain user-and-password credential), offered once per
// connection: a refused login ends the operation instead of asking again. The password never
// goes into the address, a log line or an error text of ours.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/git/Git.h"

namespace vantrel::git {

class Remote {
public:
    static std::optional<Remote> anonymous(Repository& repository, const std::string& url,
                                           Outcome* outcome = nullptr);
    void setCredentials(std::string username, std::string password);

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
    };
    Remote(git_remote* remote, Repository& repository);
    git_remote_callbacks callbacks();
    static int credential(git_credential** out, const char* url, const char* usernameFromUrl,
                          unsigned int allowed, void* payload);
    static int pushUpdate(const char* refname, const char* status, void* payload);
    static int negotiation(const git_push_update** updates, size_t count, void* payload);

    Owned<git_remote, git_remote_free> remote_;
    Repository* repository_;
    std::unique_ptr<Auth> auth_;  // stable address for the callbacks
};

}  // namespace vantrel::git
