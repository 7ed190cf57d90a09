/*
 * Links the local preview to BrowserStack. `connect` asks the online service for the user's key
 * and certificate, and `serviceKeyArrived` stores them, starts a loopback HTTP endpoint and
 * requests tunnel ports. `portsArrived` then builds an SSH tunnel with remote forwards, watches
 * its connect and terminate notifications, launches it and opens the site. Every asynchronous
 * callback holds only a weak pointer, so a reply that arrives after the engine is gone does
 * nothing. The endpoint answers only loopback Host headers on `kEndpointPort` whose Origin, or
 * failing that Referer, matches the site's origin, and replies with a script that carries the key
 * and the preview address.
 */
#include "tools/BrowserstackTunnel.h"

#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ProjectType.h"
#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "platform/AppFolders.h"
#include "platform/MainQueue.h"
#include "platform/http/Connection.h"
#include "platform/http/Server.h"
#include "tools/SSHTunnel.h"

#ifndef VANTREL_BROWSERSTACK_SITE_URL
#define VANTREL_BROWSERSTACK_SITE_URL ""
#endif
#ifndef VANTREL_BROWSERSTACK_IDENTITY
#define VANTREL_BROWSERSTACK_IDENTITY ""
#endif

namespace vantrel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Browserstack";

// The environment wins only when the variable is set and non-empty; a variable set to "" falls
// back to the built value.
std::string settingOr(const char* name, const char* built) {
    const char* value = std::getenv(name);
    return value && *value ? value : built;
}

// "scheme://host[:port]" of an absolute http(s) address, lower-cased; "" when it has none.
std::string originOf(const std::string& address) {
    if (address.empty()) return "";
    CURLU* url = curl_url();
    if (!url) return "";
    std::string origin;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    // Every step must succeed and the host must be non-empty, so a relative address such as
    // "/path" gives "".
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
        origin = std::string(scheme) + "://" + host;
        if (curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) origin += ":" + std::string(port);
    }
    // `curl_free` accepts null, so parts that were never filled are released the same way.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return asciiLowercased(origin);
}

// A value for a single-quoted JavaScript string inside a script: quotes, backslashes, markup
// characters and controls escaped, so nothing can end the string or the script element.
std::string jsEscaped(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c < 0x20 || c == 0x7F || c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A decimal number of digits only; -1 otherwise.
long decimal(const ordered_json& value) {
    // JSON integers are returned as they are; only strings are checked digit by digit.
    if (value.is_number_integer()) return value.get<long>();
    if (!value.is_string()) return -1;
    const std::string text = value.get<std::string>();
    // The limit of nine digits keeps `std::stol` in range: "45691" gives 45691, while "", "80a" or
    // ten digits give -1.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(text);
}

// Returns "" when there is no reply, the reply is not an object, or the key is missing or not a
// string.
std::string textValue(const std::optional<ordered_json>& reply, const char* key) {
    if (!reply || !reply->is_object()) return "";
    auto it = reply->find(key);
    return it != reply->end() && it->is_string() ? it->get<std::string>() : "";
}

// The header must equal one loopback name followed by ":45691", ignoring case. "LOCALHOST:45691"
// is accepted; "localhost" with no port, or a missing header, is refused.
bool allowedHost(const std::optional<std::string>& header) {
    if (!header) return false;
    const std::string port = ":" + std::to_string(BrowserstackTunnelEngine::kEndpointPort);
    for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (equalsIgnoringCase(*header, std::string(host) + port)) return true;
    }
    return false;
}

// The port that simple mode shows BrowserStack: the proxy's, else the preview server's.
std::string simpleModePort(BrowserstackHost& host) {
    const auto node = host.nodePort();
    return node ? std::to_string(*node) : host.socket();
}

class EndpointConnection final : public http::Connection {
public:
    EndpointConnection(BrowserstackHost& host, BrowserstackSettings settings)
        : host_(host), settings_(std::move(settings)) {}
    // Only a 200 answer gets the script type and a CORS header naming the site's origin; a 403
    // goes out with an empty body.
    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override {
        auto answer = BrowserstackTunnelEngine::endpointReply(host_, settings_, request.header("Host"),
                                                               request.header("Origin"), request.header("Referer"));
        auto reply = std::make_unique<http::DataReply>(answer.body, answer.status);
        if (answer.status == 200) {
            reply->addHeader("Content-Type", "application/javascript");
            reply->addHeader("Access-Control-Allow-Origin", settings_.siteOrigin());
        }
        return reply;
    }

private:
    BrowserstackHost& host_;
    // Each connection holds its own copy of the settings.
    BrowserstackSettings settings_;
};

}  // namespace

BrowserstackSettings BrowserstackSettings::current() {
    return {settingOr("VANTREL_BROWSERSTACK_SITE_URL", VANTREL_BROWSERSTACK_SITE_URL),
            settingOr("VANTREL_BROWSERSTACK_IDENTITY", VANTREL_BROWSERSTACK_IDENTITY)};
}

std::string BrowserstackSettings::siteOrigin() const { return originOf(siteUrl); }

BrowserstackTunnelEngine::BrowserstackTunnelEngine(BrowserstackHost& host, BrowserstackSettings settings)
    : host_(host), settings_(std::move(settings)) {}

// The observations are dropped first so that ending the tunnel below cannot reach this engine's
// handlers.
BrowserstackTunnelEngine::~BrowserstackTunnelEngine() {
    tunnelEnd_.reset();
    tunnelConnect_.reset();
    if (server_) server_->stop();
    tunnel_.reset();  // ends a running ssh, posts nothing
}

// Reasons 2 to 8 have messages; 1 and any other value give nothing, so `sshDidTerminate` shows no
// error for them.
std::optional<std::string> BrowserstackTunnelEngine::messageForReason(int reason) {
    static const char* kPrefix = "Vantrel failed to communicate with BrowserStack. ";
    switch (reason) {
        case 2: return std::string(kPrefix) + "Permission was denied";
        case 3: return std::string(kPrefix) + "Host key verification failed";
        case 4: return std::string(kPrefix) + "Hostname could not be resolved";
        case 5: return std::string(kPrefix) + "Connection timed out";
        case 6: return std::string(kPrefix) + "Connection refused";
        case 7: return std::string(kPrefix) + "Local bind address in use";
        case 8: return std::string(kPrefix) + "Remote bind address in use";
        default: return std::nullopt;
    }
}

// Shows the problem as a "warning" result filed under "Browserstack" in a status report with
// status "500", and also tracks it as an event.
void BrowserstackTunnelEngine::showError(const std::string& message) {
    CompileResult result;
    result.filePath = kTitle;
    result.exception = message;
    result.type = "warning";
    result.created = CompileResult::Clock::now();
    host_.track("Browserstack Error", {{"Error", message}});
    StatusReport report;
    report.status = "500";
    report.compileErrors = {std::move(result)};
    report.processedPaths = {kTitle};
    host_.updateStatusBar(std::move(report));
}

void BrowserstackTunnelEngine::connect() {
    host_.showNotification("200", "About to connect...", kTitle, 1);
    // The reply comes later; the weak pointer makes it a no-op if the engine has been destroyed.
    std::weak_ptr<BrowserstackTunnelEngine> weak = weak_from_this();
    host_.userServiceByName("browserstack", [weak](auto reply, auto error, auto status) {
        if (auto self = weak.lock()) self->serviceKeyArrived(std::move(reply), std::move(error), status);
    });
}

void BrowserstackTunnelEngine::serviceKeyArrived(std::optional<ordered_json> reply, std::optional<std::string> error,
                                                 std::optional<int> status) {
    // Checks in order: a transport error, a 404 (the user must sign in), then any other non-200,
    // which shows the service's "Message" if there is one and otherwise stays silent.
    if (error) return showError(*error);
    if (status == 404) return showError(kSignIn);
    if (status != 200) {
        const std::string message = textValue(reply, "Message");
        if (!message.empty()) showError(message);
        return;
    }
    const std::string key = textValue(reply, "<ApiKey>k__BackingField");
    const std::string certificate = textValue(reply, "<GlobalCertificate>k__BackingField");
    // Both the key and the certificate must be present before anything is stored.
    if (key.empty() || certificate.empty()) return showError(kSignIn);
    host_.setBrowserstackKey(key);
    // Kept in memory only: the tunnel signs in with the identity of the build's setting.
    host_.setPrivateKey(certificate);

    // When the endpoint already runs, a repeated `connect` only refreshes the stored key and asks
    // for no new ports.
    if (server_) return;
    if (!startEndpoint()) return;

    const auto config = host_.config();
    // Outside simple mode `secondPort` stays empty, which is sent as "nodePort" and skips the
    // second forward.
    std::string mode = "vantrel", secondPort;
    if (isSimple(*config)) {
        mode = "simple";
        secondPort = simpleModePort(host_);
    }
    ordered_json request{{"hostname", config->serverHostname.value_or("")},
                         {"port", host_.socket()},
                         {"nodePort", secondPort},
                         {"token", key}};
    std::weak_ptr<BrowserstackTunnelEngine> weak = weak_from_this();
    // `mode` and `secondPort` are captured by value because they are needed again once the ports
    // arrive.
    host_.browerstackCall(request, [weak, mode, secondPort](auto reply, auto error, auto status) {
        if (auto self = weak.lock()) self->portsArrived(mode, secondPort, std::move(reply), std::move(error), status);
    });
}

bool BrowserstackTunnelEngine::startEndpoint() {
    auto server = std::make_unique<http::Server>();
    server->setInterfaces(http::Interfaces::Loopback);
    server->setPort(kEndpointPort);
    server->setType("_http._tcp.");
    BrowserstackHost& host = host_;
    BrowserstackSettings settings = settings_;
    // Worker connections are built from a reference to the host and a copy of the settings, so the
    // host must outlive the server.
    server->setConnectionFactory([&host, settings] { return std::make_unique<EndpointConnection>(host, settings); });
    if (auto started = server->start(); !started) {
        logLine("BrowserStack endpoint not started: " + started.error);
        // Dropped at once, so the next attempt tries the port again.
        showError(kEndpointBusy);
        return false;
    }
    server_ = std::move(server);
    return true;
}

void BrowserstackTunnelEngine::portsArrived(const std::string& mode, const std::string& secondPort,
                                            std::optional<ordered_json> reply, std::optional<std::string> error,
                                            std::optional<int> status) {
    // A failed request and a reply that is not an object get the same generic message.
    if (error || status != 200) return showError(kPortsFailed);
    if (!reply || !reply->is_object()) return showError(kPortsFailed);
    const std::string tunnelHost = textValue(reply, "tunnelHostServer");
    const auto ports = reply->find("port");
    if (ports == reply->end() || !ports->is_array() || ports->empty()) return;  // nothing to forward: silent
    const auto config = host_.config();
    const std::string bindAddress = config->serverHostname.value_or("");
    // The preview port goes through `decimal`, so a non-numeric socket string becomes -1.
    const long previewPort = decimal(ordered_json(host_.socket()));

    // Only one launched tunnel at a time; a second attempt is refused with a message.
    if (tunnel_ && tunnel_->isLaunched()) return showError("SSH tunnel already launched");
    auto tunnel = SSHTunnel::sshTunnelWithHostname(host_.notifications(), tunnelHost, 22, "vantrel", "");
    try {
        // The first port forwards to the preview server. The second is used only in simple mode
        // and only when the reply lists at least two ports.
        tunnel->addRemoteForwardWithBindAddress(bindAddress, decimal((*ports)[0]), "localhost", previewPort);
        if (!secondPort.empty() && ports->size() > 1) {
            tunnel->addRemoteForwardWithBindAddress(bindAddress, decimal((*ports)[1]), "localhost",
                                                    decimal(ordered_json(secondPort)));
        }
    } catch (const std::invalid_argument& e) {
        return showError(e.what());
    }
    tunnel->identityFile = identityToUse();
    tunnel->knownHostsFile = Utilities::applicationFilesDirectory() / "browserstack_known_hosts";
    std::error_code ec;
    // Errors creating the folder are ignored through `ec`.
    fs::create_directories(tunnel->knownHostsFile.parent_path(), ec);

    SSHTunnel* raw = tunnel.get();
    std::weak_ptr<BrowserstackTunnelEngine> weak = weak_from_this();
    // Both observers are tied to this tunnel as sender. Termination clears everything through
    // `sshDidTerminate`, while a connect only drops its own observation, so it fires at most once.
    tunnelEnd_ = host_.notifications().addObserver(
        "SSHTunnelDidTerminateNotification",
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->sshDidTerminate();
        },
        raw);
    tunnelConnect_ = host_.notifications().addObserver(
        "SSHTunnelDidConnectNotification",
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->tunnelConnect_.reset();
        },
        raw);
    // Stored before launch, so a termination notice raised during launch finds `tunnel_` set.
    tunnel_ = std::move(tunnel);
    try {
        tunnel_->launch();
    } catch (const std::exception& e) {
        // Nothing runs, so no end will come: the next attempt makes a new tunnel.
        tunnelEnd_.reset();
        tunnelConnect_.reset();
        tunnel_.reset();
        return showError(e.what());
    }
    // The site opens as soon as launch returns, without waiting for the connect notice.
    host_.openUrl(settings_.siteUrl);
    host_.track("Browserstack Connected", {{"Type", mode}});
    host_.showNotification("200", "Successfully connected, opening Browserstack...", kTitle, 0);
}

void BrowserstackTunnelEngine::sshDidTerminate() {
    // Nothing to do when the tunnel has already been torn down.
    if (!tunnel_) return;
    std::optional<std::string> message;
    try {
        message = messageForReason(tunnel_->terminationReason());
    } catch (const std::invalid_argument&) {
    }
    tunnelEnd_.reset();
    tunnelConnect_.reset();
    tunnel_.reset();
    if (message) {
        std::weak_ptr<BrowserstackTunnelEngine> weak = weak_from_this();
        // The error is shown later from the main queue, and only if the engine still exists then.
        MainQueue::post([weak, message = *message] {
            if (auto self = weak.lock()) self->showError(message);
        });
    }
}

void BrowserstackTunnelEngine::stop() {
    if (server_) server_->stop();
    server_.reset();
    // `tunnel_` is kept here; it is cleared when the termination notice runs `sshDidTerminate`.
    if (!tunnel_) return;
    try {
        tunnel_->terminate();
    } catch (const std::invalid_argument&) {
        // Never launched.
    }
}

fs::path BrowserstackTunnelEngine::identityToUse() {
    const fs::path given = settings_.identity;
    struct stat info {};
    // The given path is used as it is when it is empty, cannot be stat'ed, or belongs to the
    // effective user.
    if (given.empty() || ::stat(given.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return given;
    // Not ours: ssh refuses a key file others may read, and its mode is not ours to change.
    const fs::path copy = Utilities::applicationFilesDirectory() / "browserstack_identity";
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    std::ifstream in(given, std::ios::binary);
    // `O_NOFOLLOW` refuses a symlink at the destination. The mode 0600 applies only when the file
    // is created, so `fchmod` below also resets a file that already existed.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (!in || fd < 0) {
        if (fd >= 0) ::close(fd);
        return given;
    }
    ::fchmod(fd, 0600);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A short or failed write falls back to the given path.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok ? copy : given;
}

BrowserstackTunnelEngine::EndpointReply BrowserstackTunnelEngine::endpointReply(
    BrowserstackHost& host, const BrowserstackSettings& settings, std::optional<std::string> hostHeader,
    std::optional<std::string> origin, std::optional<std::string> referer) {
    EndpointReply reply;
    const std::string site = settings.siteOrigin();
    const std::string from = origin ? originOf(*origin) : referer ? originOf(*referer) : "";
    if (!allowedHost(hostHeader) || site.empty() || from != site) return reply;
    const auto config = host.config();
    const std::string port = isSimple(*config) ? simpleModePort(host) : host.socket();
    reply.status = 200;
    reply.body = "commandLineTunnel('" + jsEscaped(host.browserstackKey()) + "', ['http://" +
                 jsEscaped(config->serverHostname.value_or("") + ":" + port) + "'],0);";
    return reply;
}

}  // namespace vantrel
