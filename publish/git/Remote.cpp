/*
 * Implements the anonymous remote around one heap-held Auth record. Fetch and push reset it, build
 * a callback table whose payload is that record, and run the libgit2 call through `watched`, which
 * installs a CallWatchdog in Auth only for the call's duration. The callbacks share the record:
 * the credential callback counts requests, the progress callbacks report to the watchdog,
 * negotiation refuses unforced pushes that would drop remote commits, and pushUpdate keeps the
 * first refused reference. Afterwards `watched` turns the code or the watchdog's reason into an
 * Outcome, and push adds any kept refusal.
 */
#include "publish/git/Remote.h"

#include <algorithm>
#include <cstring>

#include "platform/CallWatchdog.h"

namespace vantrel::git {
namespace {

// Presents the texts as a git_strarray without copying them: each pointer aims at a string's
// buffer, so `texts` must outlive the array and stay unchanged.
struct StrArray {
    std::vector<const char*> pointers;
    git_strarray array{};
    explicit StrArray(const std::vector<std::string>& texts) {
        for (const auto& t : texts) pointers.push_back(t.c_str());
        array.strings = const_cast<char**>(pointers.data());
        array.count = pointers.size();
    }
};

}  // namespace

// Auth sits on the heap so the payload address given to libgit2 stays the same when the Remote is
// moved, as `anonymous` does on return.
Remote::Remote(git_remote* remote, Repository& repository)
    : remote_(remote), repository_(&repository), auth_(std::make_unique<Auth>()) {}

std::optional<Remote> Remote::anonymous(Repository& repository, const std::string& url, Outcome* outcome) {
    Library::ensure();
    git_remote* remote = nullptr;
    const int code = git_remote_create_anonymous(&remote, repository.get(), url.c_str());
    if (outcome) *outcome = Outcome::fromCode(code, "remote");
    if (code < 0) return std::nullopt;
    return Remote(remote, repository);
}

void Remote::setCredentials(std::string username, std::string password) {
    auth_->username = std::move(username);
    auth_->password = std::move(password);
}

int Remote::credential(git_credential** out, const char*, const char*, unsigned int allowed, void* payload) {
    auto* auth = static_cast<Auth*>(payload);
    // Checked first, so a call the watchdog has ended is cancelled before it counts as a request.
    if (const int cancelled = moved(payload)) return cancelled;
    // fetch and push reset the count: the first ask of an operation gets a credential (requests
    // 1), and a second ask (requests 2) fails with GIT_EAUTH.
    ++auth->requests;
    if (!(allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT)) {
        git_error_set_str(GIT_ERROR_NET, "the server asks for a kind of login other than a user name and password");
        return GIT_EAUTH;
    }
    // Asked again within one connection: the server refused the login.
    if (auth->requests > 1) {
        git_error_set_str(GIT_ERROR_NET, ("authentication failed for user " + auth->username).c_str());
        return GIT_EAUTH;
    }
    return git_credential_userpass_plaintext_new(out, auth->username.c_str(), auth->password.c_str());
}

int Remote::moved(void* payload) {
    auto* auth = static_cast<Auth*>(payload);
    if (!auth->watch) return 0;
    if (auth->watch->ended()) {
        git_error_set_str(GIT_ERROR_NET, "the operation was ended");
        return GIT_EUSER;
    }
    // Every callback counts as progress, which keeps the stall limit from ending a transfer that
    // is still moving.
    auth->watch->progress();
    return 0;
}

int Remote::pushUpdate(const char* refname, const char* status, void* payload) {
    auto* auth = static_cast<Auth*>(payload);
    // A non-null status marks a refused reference; only the first is kept, and returning 0 lets
    // the push go on.
    if (status && auth->refused.empty()) auth->refused = std::string(refname ? refname : "") + " refused: " + status;
    return 0;
}

int Remote::negotiation(const git_push_update** updates, size_t count, void* payload) {
    auto* auth = static_cast<Auth*>(payload);
    for (size_t i = 0; i < count; ++i) {
        const git_push_update* u = updates[i];
        const std::string ref = u->dst_refname ? u->dst_refname : "";
        if (git_oid_is_zero(&u->src)) continue;  // the remote has no such reference yet
        if (std::find(auth->forced.begin(), auth->forced.end(), ref) != auth->forced.end()) continue;
        // src is the remote's current tip and dst the commit pushed; the update passes only when
        // dst equals src or descends from it, and an error from git_graph_descendant_of counts as
        // not contained. Example: remote at A, pushing C whose history holds A passes.
        const bool contained = git_oid_equal(&u->src, &u->dst) ||
                               git_graph_descendant_of(auth->repository, &u->dst, &u->src) == 1;
        if (!contained) {
            git_error_set_str(GIT_ERROR_REFERENCE,
                              ("cannot push " + ref + ": the remote holds commits that are not in it").c_str());
            // Failing here stops the push before any pack is sent.
            return GIT_ENONFASTFORWARD;
        }
    }
    return 0;
}

git_remote_callbacks Remote::callbacks() {
    git_remote_callbacks cb = GIT_REMOTE_CALLBACKS_INIT;
    cb.credentials = &Remote::credential;
    cb.push_update_reference = &Remote::pushUpdate;
    cb.push_negotiation = &Remote::negotiation;
    // Capture-less lambdas convert to the plain function pointers the table takes.
    cb.sideband_progress = [](const char*, int, void* payload) { return moved(payload); };
    cb.transfer_progress = [](const git_indexer_progress*, void* payload) { return moved(payload); };
    cb.pack_progress = [](int, uint32_t, uint32_t, void* payload) { return moved(payload); };
    cb.push_transfer_progress = [](unsigned int, unsigned int, size_t, void* payload) { return moved(payload); };
    cb.payload = auth_.get();
    return cb;
}

Outcome Remote::fetch(const std::vector<std::string>& refspecs) {
    auth_->requests = 0;
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    options.callbacks = callbacks();
    // Only what the refspecs name is fetched: no pruning, no FETCH_HEAD, no tags.
    options.prune = GIT_FETCH_NO_PRUNE;
    options.update_fetchhead = 0;
    options.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_NONE;
    StrArray specs(refspecs);
    return watched("fetch", limits_.fetch,
                   [&] { return git_remote_fetch(remote_.get(), &specs.array, &options, nullptr); });
}

Outcome Remote::watched(const char* what, std::chrono::milliseconds whole, const std::function<int()>& call) {
    int code = 0;
    CallWatchdog::Reason reason;
    {
        CallWatchdog watch(limits_.stall, whole, limits_.stop);
        // The watch is removed before it is destroyed, so no callback reaches a dangling watchdog;
        // its reason is read while it still exists.
        auth_->watch = &watch;
        code = call();
        auth_->watch = nullptr;
        reason = watch.reason();
    }
    const auto seconds = [](std::chrono::milliseconds d) {
        // Whole seconds, truncated: 60000 ms gives "60 seconds", 1500 ms gives "1 second".
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
        return std::to_string(s) + (s == 1 ? " second" : " seconds");
    };
    // A call that succeeded did its work, even when the watch ended it in the same instant.
    if (code >= 0) return Outcome::success();
    // Ended by the watch: its reason, not what the library made of the interrupted call.
    switch (reason) {
        case CallWatchdog::Reason::Stalled:
            return Outcome::failure(std::string("the remote made no progress for ") + seconds(limits_.stall) +
                                    ": the " + what + " was ended");
        case CallWatchdog::Reason::TooLong:
            return Outcome::failure(std::string("the ") + what + " took longer than " + seconds(whole) +
                                    " and was ended");
        case CallWatchdog::Reason::Stopped:
            return Outcome::failure(std::string("the ") + what + " was stopped: the application is quitting");
        case CallWatchdog::Reason::None:
            break;
    }
    return Outcome::fromCode(code, what);
}

std::optional<Oid> Remote::advertised(const std::string& refName) const {
    const git_remote_head** heads = nullptr;
    size_t count = 0;
    // Reads the heads the server advertised on the last connection; a listing error gives nothing.
    if (git_remote_ls(&heads, &count, remote_.get()) < 0) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        if (heads[i]->name && refName == heads[i]->name) return Oid{heads[i]->oid};
    }
    return std::nullopt;
}

Outcome Remote::push(const std::vector<std::string>& refspecs) {
    auth_->requests = 0;
    auth_->refused.clear();
    auth_->repository = repository_->get();
    auth_->forced.clear();
    for (const auto& spec : refspecs) {
        // Only "+" refspecs are forced; the recorded name is the text after the colon, or after
        // the "+" without one: "+refs/heads/a:refs/heads/b" records "refs/heads/b".
        if (spec.empty() || spec[0] != '+') continue;
        const auto colon = spec.find(':');
        auth_->forced.push_back(colon == std::string::npos ? spec.substr(1) : spec.substr(colon + 1));
    }
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    options.callbacks = callbacks();
    StrArray specs(refspecs);
    Outcome result = watched("push", limits_.push, [&] { return git_remote_push(remote_.get(), &specs.array, &options); });
    // The library can succeed while the server refused a reference; the refusal kept by pushUpdate
    // then becomes the failure.
    if (result && !auth_->refused.empty()) return Outcome::failure(auth_->refused);
    return result;
}

}  // namespace vantrel::git
