#pragma once
// The BrowserStack tool: `BrowserstackTunnelEngine` fetches the user's BrowserStack key from the
// online service, serves the local endpoint on 127.0.0.1:45691 that tells BrowserStack's page the
// key and the preview address, asks BrowserStack's port service for tunnel ports and opens an SSH
// tunnel (tools/SSHTunnel.h) whose remote forwards reach the preview server (and, in simple mode,
// the proxy). Progress is shown as notifications, problems as "warning" issues at "Browserstack".
// Main thread only; the endpoint answers on the server's workers.
//
// Build settings, each overridden by the environment variable of the same name:
// VANTREL_BROWSERSTACK_SITE_URL (the web site opened once the tunnel starts; its origin is the
// only one the endpoint answers) and VANTREL_BROWSERSTACK_IDENTITY (the private key the tunnel
// servers accept for the user "vantrel"; a file this user does not own is copied, 0600, to
// "browserstack_identity" in the application's support folder). Both are empty by default.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Config.h"
#include "core/Json.h"
#include "core/StatusReport.h"
#include "platform/NotificationCenter.h"
#include "tools/ProcessEngines.h"

namespace vantrel {

namespace http {
class Server;
}
class SSHTunnel;

struct BrowserstackSettings {
    std::string siteUrl;
    std::string identity;
    // The build's values with the environment's over them, read now.
    static BrowserstackSettings current();
    // "scheme://host[:port]" of the site, or "" when it has none.
    std::string siteOrigin() const;
};

// What the engine needs of the application. The reads marked "any thread" are also made by the
// endpoint's workers.
class BrowserstackHost {
public:
    // (parsed reply or nothing, transport error or nothing, HTTP status or nothing); called once,
    // on the main thread.
    using Reply = std::function<void(std::optional<ordered_json>, std::optional<std::string>, std::optional<int>)>;

    virtual ~BrowserstackHost() = default;
    virtual Config::Snapshot config() const = 0;                 // any thread
    virtual std::string socket() const = 0;                      // any thread: the preview port
    virtual std::optional<long long> nodePort() const = 0;       // any thread: the proxy port
    virtual std::string browserstackKey() const = 0;             // any thread
    virtual void setBrowserstackKey(std::string key) = 0;
    virtual void setPrivateKey(std::string key) = 0;
    virtual void showNotification(const std::string& code, const std::string& message, const std::string& title,
                                  int priority) = 0;
    virtual void updateStatusBar(StatusReport report) = 0;
    virtual void track(const std::string& event, const ordered_json& properties) = 0;
    virtual void openUrl(const std::string& url) = 0;
    virtual NotificationCenter& notifications() = 0;
    // The online service's stored key for `name`, and BrowserStack's port request.
    virtual void userServiceByName(const std::string& name, Reply reply) = 0;
    virtual void browerstackCall(const ordered_json& request, Reply reply) = 0;
};

class BrowserstackTunnelEngine final : public BrowserstackEngine,
                                       public std::enable_shared_from_this<BrowserstackTunnelEngine> {
public:
    static constexpr int kEndpointPort = 45691;
    static constexpr const char* kSignIn =
        "For Vantrel and Browserstack to communicate, I'll need a bit more information. Please signin to your Vantrel "
        "account and add your Browserstack API key to your services. Once completed you can try again.";
    static constexpr const char* kPortsFailed =
        "Vantrel failed to communicate with BrowserStack. Please check your connection and confirm your API key is "
        "correct.";
    static constexpr const char* kEndpointBusy =
        "Could not start the connection to Browserstack as port 45691 is required to run";

    BrowserstackTunnelEngine(BrowserstackHost& host, BrowserstackSettings settings = BrowserstackSettings::current());
    ~BrowserstackTunnelEngine() override;

    void connect() override;
    void stop() override;
    void showError(const std::string& message);

    // The endpoint's answer for a request with these headers: the status (200 or 403) and body.
    struct EndpointReply {
        int status = 403;
        std::string body;
    };
    static EndpointReply endpointReply(BrowserstackHost& host, const BrowserstackSettings& settings,
                                       std::optional<std::string> hostHeader, std::optional<std::string> origin,
                                       std::optional<std::string> referer);
    // The message for a tunnel's termination reason; nothing for 1.
    static std::optional<std::string> messageForReason(int reason);

    SSHTunnel* sshTunnel() { return tunnel_.get(); }
    bool hasEndpoint() const { return server_ != nullptr; }

private:
    void serviceKeyArrived(std::optional<ordered_json> reply, std::optional<std::string> error, std::optional<int> status);
    void portsArrived(const std::string& mode, const std::string& secondPort, std::optional<ordered_json> reply,
                      std::optional<std::string> error, std::optional<int> status);
    bool startEndpoint();
    void sshDidTerminate();
    std::filesystem::path identityToUse();

    BrowserstackHost& host_;
    BrowserstackSettings settings_;
    std::unique_ptr<http::Server> server_;
    std::unique_ptr<SSHTunnel> tunnel_;
    Observation tunnelEnd_, tunnelConnect_;
};

}  // namespace vantrel
