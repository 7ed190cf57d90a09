/*
 * Starts and stops the project's two long-running Node children and builds their command lines
 * from the application's settings. NodeProcess holds the WatchedTool that launches and watches the
 * child. Its subclasses supply only their arguments and extra environment, and throw
 * std::invalid_argument when a value is empty. Each engine creates its process object on the first
 * connect and reuses it afterwards. A refused or failed launch becomes the engine's logged warning
 * rather than an exception.
 */
#include "tools/NodeProcesses.h"

#include <curl/curl.h>
#include <stdexcept>

#include "core/Log.h"
#include "platform/ToolResources.h"
#include "platform/WatchedProcess.h"

namespace vantrel {
namespace {

// An absent number becomes "". For the runner's listen port this makes arguments() throw, so the
// launch fails with a warning.
std::string numberText(const std::optional<long long>& value) { return value ? std::to_string(*value) : ""; }

// Launches the engine's process; a refusal or a child that cannot start goes to its warning.
template <typename Engine>
void launchOrWarn(Engine& engine, NodeProcess& process) {
    // Catches every std::exception, both a missing value thrown by arguments() and a child that
    // cannot start, and passes its text to the engine's showError.
    try {
        process.launch();
    } catch (const std::exception& e) {
        engine.showError(e.what());
    }
}

// Asks the engine's process to end; one never made or not launched has nothing to stop.
void stopIfLaunched(NodeProcess* process) {
    if (!process) return;
    // Only std::invalid_argument (a process not launched) is swallowed; other exceptions still
    // propagate.
    try {
        process->terminate();
    } catch (const std::invalid_argument&) {
    }
}

}  // namespace

// ---- The process objects ---------------------------------------------------------------------

NodeProcess::NodeProcess(NotificationCenter& center, WatchedTool::Notices notices)
    : nodeLaunchPath(ToolResources::nodeRuntime().string()), tool_(center, notices, this) {}

NodeProcess::~NodeProcess() = default;

void NodeProcess::launch() {
    // The launch is claimed before arguments() and environment() are built, so a second launch is
    // refused before any value is read.
    tool_.claimLaunch();
    std::vector<std::string> argv{nodeLaunchPath};
    for (auto& a : arguments()) argv.push_back(std::move(a));
    WatchedOptions options;
    options.addEnvironment = environment();
    // Set after the subclass's variables, so NODE_NO_WARNINGS is always "1" even if environment()
    // supplies it.
    options.addEnvironment["NODE_NO_WARNINGS"] = "1";
    tool_.start(argv, options);
}

NodeRunner::NodeRunner(NotificationCenter& center, std::string hostname, std::string port, std::string target,
                       std::string targetPortText, std::string socket, bool leaderFlag, std::string debugPort)
    : NodeProcess(center, {.subject = "Node Runner",
                           .connect = "NodeDidConnectNotification",
                           .end = "VantrelNodeDidTerminateNotification",
                           .chunk = "VantrelNodeDidErrorNotification",
                           .relaunch = true}),
      listenHostname(std::move(hostname)),
      listenPort(std::move(port)),
      targetHostname(std::move(target)),
      targetPort(std::move(targetPortText)),
      webSocket(std::move(socket)),
      leader(leaderFlag),
      remoteDebugPort(std::move(debugPort)) {}

// The five address values must be non-empty. `leader` becomes "true"/"false", and an empty
// `remoteDebugPort` becomes "0". The nodebin folder is passed as an argument after the web socket.
std::vector<std::string> NodeRunner::arguments() const {
    for (const auto* value : {&listenHostname, &listenPort, &targetHostname, &targetPort, &webSocket}) {
        if (value->empty()) throw std::invalid_argument("Node Runner is missing a value");
    }
    const auto nodebin = ToolResources::folder("nodebin");
    return {(nodebin / "vantrel-proxy.js").string(),
            listenHostname,
            listenPort,
            targetHostname,
            targetPort,
            webSocket,
            nodebin.string(),
            leader ? "true" : "false",
            remoteDebugPort.empty() ? "0" : remoteDebugPort};
}

NodeTester::NodeTester(NotificationCenter& center, std::string port, std::string host, std::string socket)
    : NodeProcess(center, {.subject = "Node Tester",
                           .connect = "TesterNodeDidConnectNotification",
                           .end = "TesterVantrelNodeDidTerminateNotification",
                           .chunk = "TesterVantrelNodeDidErrorNotification",
                           .relaunch = true}),
      httpPort(std::move(port)),
      boundHost(std::move(host)),
      vantrelPort(std::move(socket)) {}

std::vector<std::string> NodeTester::arguments() const {
    for (const auto* value : {&httpPort, &boundHost, &vantrelPort}) {
        if (value->empty()) throw std::invalid_argument("Node Tester is missing a value");
    }
    return {(ToolResources::folder("nodebin") / "node_modules" / "weinre" / "weinre").string(),
            "--httpPort", httpPort, "--boundHost", boundHost, "--vantrelPort", vantrelPort};
}

// Without a page port the child gets no extra variables.
std::map<std::string, std::string> NodeTester::environment() const {
    if (pagePort.empty()) return {};
    return {{"VANTREL_PAGE_PORT", pagePort}};
}

// ---- The partner address ---------------------------------------------------------------------

std::optional<PartnerAddress> PartnerAddress::parse(const std::string& partner) {
    std::string address = partner;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) address = "http://" + address;
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<PartnerAddress> result;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
        PartnerAddress found;
        found.host = host;
        // "[::1]" becomes "::1"; a host of two characters or fewer is kept as it is.
        if (found.host.size() > 2 && found.host.front() == '[' && found.host.back() == ']')
            found.host = found.host.substr(1, found.host.size() - 2);
        CURLUcode portCode = curl_url_get(url, CURLUPART_PORT, &port, 0);
        // No port in the URL gives "80", even for https. A port outside 1–65535, such as "0",
        // gives nothing.
        if (portCode == CURLUE_NO_PORT) {
            found.port = "80";
            result = found;
        } else if (portCode == CURLUE_OK && port) {
            const long number = std::strtol(port, nullptr, 10);
            if (number >= 1 && number <= 65535) {
                found.port = std::to_string(number);
                result = found;
            }
        }
    }
    // The host, port and URL handle are released on every path once the handle exists.
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return result;
}

// ---- The engines -----------------------------------------------------------------------------

void ProxyNodeEngine::connect() {
    // The node port is set from the configuration before it is read back for the runner, so the
    // runner listens on the port the host reports after that update.
    const Config::Snapshot config = host_.config();
    host_.setNodePort(config->serverPort);
    const std::string hostname = config->serverHostname.value_or("");
    const auto partner = PartnerAddress::parse(config->simpleModePartnerServer.value_or(""));
    const auto alternative = host_.alternativeSocketPort();
    // Without an alternative socket port the socket is "", which makes the runner's launch fail
    // with "Node Runner is missing a value". The same happens without a partner host.
    const std::string socket = alternative ? hostname + ":" + std::to_string(*alternative) : "";
    // The runner is built only on the first connect. Later connects relaunch it with its first
    // values, whatever the configuration says by then.
    if (!runner_) {
        runner_ = std::make_unique<NodeRunner>(host_.notifications(), hostname, numberText(host_.nodePort()),
                                               partner ? partner->host : "", partner ? partner->port : "", socket,
                                               config->followLeader, numberText(config->remoteDebugPort));
    }
    launchOrWarn(*this, *runner_);
}

void ProxyNodeEngine::stop() { stopIfLaunched(runner_.get()); }

// The kill comes only after the grace period; the final wait has no limit. Without a runner object
// there is nothing to wait for.
void ProxyNodeEngine::stopAndWait(std::chrono::milliseconds limit) {
    stop();
    if (!runner_ || runner_->waitForExit(limit)) return;
    logLine("simple-mode proxy: no exit within " + std::to_string(limit.count()) + " ms; killed");
    runner_->kill();
    runner_->waitUntilExit();
}

bool ProxyNodeEngine::isNodeRunning() const { return runner_ && runner_->isRunning(); }

void ProxyNodeEngine::showError(const std::string& reason) {
    logLine("simple-mode proxy not started: " + reason);
    host_.showNodeError();
}

void InspectorNodeEngine::connect() {
    const Config::Snapshot config = host_.config();
    // As with the runner, the tester and its page port are fixed at the first connect.
    if (!tester_) {
        tester_ = std::make_unique<NodeTester>(host_.notifications(), numberText(config->remoteDebugPort),
                                               config->serverHostname.value_or(""), host_.socket());
        // In simple mode with a partner the pages come from the proxy, on the configured port.
        if (config->type == "simple" && !config->simpleModePartnerServer.value_or("").empty() && config->serverPort)
            tester_->pagePort = std::to_string(*config->serverPort);
    }
    launchOrWarn(*this, *tester_);
}

void InspectorNodeEngine::stop() { stopIfLaunched(tester_.get()); }

// False when no tester has been made yet.
bool InspectorNodeEngine::isNodeRunning() const { return tester_ && tester_->isRunning(); }

void InspectorNodeEngine::showError(const std::string& reason) {
    logLine("remote inspector not started: " + reason);
    host_.showDebugError();
}

}  // namespace vantrel
