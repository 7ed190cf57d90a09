/*
 * Stands in for everything the account screens reach outside themselves. RecordingPorts implements
 * AccountPorts by appending each delegate, analytics and URL call to public vectors, and it keeps
 * defaults and the session token in plain members that tests can set and read. Requests go through
 * the nested Client that api() hands out. Client only appends a SentRequest, carrying the screen's
 * handler, to ports.requests, so nothing is answered until a test calls answer(), which runs that
 * handler synchronously. replyOf and transportError build the two shapes of AccountReply the tests
 * feed in: a JSON body with an optional status, or only an error text.
 */
#pragma once
// Doubles for the account screens: ports that record what the screens ask for and keep each
// request's handler for the test to answer, and panels that record the sheets asked for.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/RecordingPanels.h"
#include "ui/account/AccountPorts.h"

namespace vantrel::test {

// One request a screen made. Its handler stays set until answer() takes it, so an answered entry
// still keeps its path and args for count() and for later checks on args.
struct SentRequest {
    std::string path;  // "applicationAuth", "processReset", "validateUsername", "validateEmail", "signup"
    ordered_json args;
    AccountRequests::Handler handler;
};

struct Upload {
    std::string accessKeyId, secretAccessKey, token, userId, bucket;
};

class RecordingPorts final : public AccountPorts {
public:
    // Kept in send order, so tests can index a request with [0] or back().
    std::vector<SentRequest> requests;
    std::vector<Upload> uploads;
    // identify, track and the upload also append here, so tests can check their order against the
    // routing calls.
    std::vector<std::string> calls;  // delegate operations, in order
    std::optional<std::string> token;
    // Counts every storeSessionToken call, including one that stores the same value again.
    int tokenStores = 0;
    std::map<std::string, std::string> defaults;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, ordered_json>> identities, events;
    std::string filesDirectory;

    // Answers the last request of a kind (and forgets its handler).
    void answer(const std::string& path, AccountReply reply) {
        // Walks from the newest request back, so of two pending requests with one path the later
        // one is answered first; entries whose handler was already taken are passed over.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path == path && it->handler) {
                // The handler moves into a local and its slot is cleared before the call, so the
                // entry reads as answered even if the handler sends new requests and the vector
                // grows; nothing after the call touches the iterator.
                auto handler = std::move(it->handler);
                it->handler = nullptr;
                handler(std::move(reply));
                return;
            }
        }
        // Reached when no entry with this path has a handler left, for example on a second
        // answer() for a single send.
        throw std::logic_error("no request to answer: " + path);
    }
    size_t count(const std::string& path) const {
        size_t n = 0;
        // The bool adds 0 or 1, so answered and pending requests are both counted.
        for (const auto& r : requests) n += r.path == path;
        return n;
    }

    // Each call makes a new Client that holds a reference to this object, so the client must not
    // outlive the ports.
    std::unique_ptr<AccountRequests> api() override { return std::make_unique<Client>(*this); }
    void switchToSignUp() override { calls.push_back("switchToSignUp"); }
    void switchToSignIn() override { calls.push_back("switchToSignIn"); }
    void goToCreateView() override { calls.push_back("goToCreateView"); }
    void openRememberedProject() override { calls.push_back("openRememberedProject"); }
    void terminate() override { calls.push_back("terminate"); }
    // stored runs before this returns, so whatever the screen does after storing happens inside
    // its own call.
    void storeSessionToken(const std::string& value, std::function<void()> stored) override {
        token = value;
        ++tokenStores;
        stored();
    }
    void removeSessionToken() override { token.reset(); }
    std::optional<std::string> defaultString(const std::string& key) override {
        auto it = defaults.find(key);
        // A missing key gives nullopt, which stays distinct from a stored empty string.
        return it == defaults.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setDefaultString(const std::string& key, const std::string& value) override { defaults[key] = value; }
    void removeDefault(const std::string& key) override { defaults.erase(key); }
    void openUrl(const std::string& url) override { opened.push_back(url); }
    void identify(const std::string& userId, const ordered_json& traits) override {
        identities.emplace_back(userId, traits);
        calls.push_back("identify");
    }
    void track(const std::string& event, const ordered_json& properties) override {
        events.emplace_back(event, properties);
        calls.push_back("track");
    }
    std::string applicationFilesDirectory() override { return filesDirectory; }

private:
    class Client final : public AccountRequests {
    public:
        explicit Client(RecordingPorts& ports) : ports_(ports) {}
        void applicationAuth(const ordered_json& a, Handler h) override { send("applicationAuth", a, std::move(h)); }
        void processReset(const ordered_json& a, Handler h) override { send("processReset", a, std::move(h)); }
        void validateUsername(const ordered_json& a, Handler h) override { send("validateUsername", a, std::move(h)); }
        void validateEmail(const ordered_json& a, Handler h) override { send("validateEmail", a, std::move(h)); }
        void signup(const ordered_json& a, Handler h) override { send("signup", a, std::move(h)); }
        void uploadAvatarsToS3(const std::string& a, const std::string& s, const std::string& t, const std::string& u,
                               const std::string& b) override {
            ports_.uploads.push_back({a, s, t, u, b});
            ports_.calls.push_back("upload");
        }

    private:
        // The literal becomes the SentRequest's std::string path, which answer() and count() match
        // on.
        void send(const char* path, const ordered_json& args, Handler handler) {
            ports_.requests.push_back({path, args, std::move(handler)});
        }
        RecordingPorts& ports_;
    };
};

// Builds a reply with a body and no error text; the status stays absent unless the test gives one.
inline AccountReply replyOf(ordered_json reply, std::optional<int> status = std::nullopt) {
    return AccountReply{std::move(reply), std::nullopt, status};
}
// Builds a reply with only the error text, with no body and no status; a test that passes no text
// gets the default one.
inline AccountReply transportError(std::string text = "Could not connect to server") {
    return AccountReply{std::nullopt, std::move(text), std::nullopt};
}

}  // namespace vantrel::test
