#pragma once
// The two long-running Node processes of an open project and their engines:
// - `NodeRunner`: the simple-mode proxy, "vantrel-proxy.js" in "nodebin", listening on the
//   project's port and forwarding to the partner server with the live-refresh tags put in;
// - `NodeTester`: the remote inspector, "node_modules/weinre/weinre" in "nodebin". Besides its
//   arguments it gets VANTREL_PAGE_PORT, the port of the project's pages when they are not served
//   on the preview server's own port (the simple-mode proxy's): the inspector answers
//   cross-origin requests only from the project's own origins.
// A process object launches its child (the Node runtime of `ToolResources::nodeRuntime`, with
// NODE_NO_WARNINGS=1), reads its standard error and posts on the main thread:
// "VantrelNodeDidErrorNotification" for each chunk read while watched (no sender), the connect
// notice when the text "Entering interactive session." appears, and
// "VantrelNodeDidTerminateNotification" (sender: the object) at its end; the tester posts the
// "Tester" forms. A termination reason in the text (tools/ProcessOutput.h) stops the watching.
// Misuse throws std::invalid_argument with the texts "Node Runner already launched", "Node Runner
// not launched" (and the "Node Tester" forms); a child that cannot start throws its reason.
// Main thread only.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Config.h"
#include "tools/ProcessEngines.h"
#include "tools/ProcessOutput.h"

namespace vantrel {

class NotificationCenter;

class NodeProcess {
public:
    virtual ~NodeProcess();
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    void launch();
    void terminate() { tool_.terminate(); }
    void waitUntilExit() { tool_.waitUntilExit(); }
    bool waitForExit(std::chrono::milliseconds limit) { return tool_.waitForExit(limit); }
    void kill() { tool_.kill(); }
    bool isRunning() const { return tool_.isRunning(); }
    bool isConnected() const { return tool_.isConnected(); }
    int terminationReason() const { return tool_.terminationReason(); }
    // The child's process id while it runs, else 0.
    int processIdentifier() const { return tool_.processIdentifier(); }

    std::string nodeLaunchPath;

protected:
    // The subject of the misuse texts ("Node Runner") and the notification names; the end makes
    // the process launchable again.
    NodeProcess(NotificationCenter& center, WatchedTool::Notices notices);
    // The arguments after the launch path; throws std::invalid_argument for a missing value.
    virtual std::vector<std::string> arguments() const = 0;
    // Variables the child gets besides NODE_NO_WARNINGS.
    virtual std::map<std::string, std::string> environment() const { return {}; }

private:
    WatchedTool tool_;
};

class NodeRunner final : public NodeProcess {
public:
    NodeRunner(NotificationCenter& center, std::string hostname, std::string listenPort, std::string targetHostname,
               std::string targetPort, std::string webSocket, bool leader, std::string remoteDebugPort);

    std::string listenHostname, listenPort, targetHostname, targetPort, webSocket;
    bool leader = false;
    std::string remoteDebugPort;

private:
    std::vector<std::string> arguments() const override;
};

class NodeTester final : public NodeProcess {
public:
    NodeTester(NotificationCenter& center, std::string httpPort, std::string boundHost, std::string vantrelPort);

    std::string httpPort, boundHost, vantrelPort;
    bool leader = false;  // never set by the application
    std::string pagePort;  // "" when the pages are the preview server's own

private:
    std::vector<std::string> arguments() const override;
    std::map<std::string, std::string> environment() const override;
};

// What the engines read from the application, and the warnings they show (main thread).
class NodeEngineHost {
public:
    virtual ~NodeEngineHost() = default;
    virtual Config::Snapshot config() const = 0;
    virtual std::optional<long long> nodePort() const = 0;
    virtual void setNodePort(std::optional<long long> port) = 0;
    virtual std::optional<long long> alternativeSocketPort() const = 0;
    virtual std::string socket() const = 0;  // the preview server's port as text
    virtual NotificationCenter& notifications() = 0;
    virtual void showNodeError() = 0;
    virtual void showDebugError() = 0;
};

// The partner server's host and port from "simpleModePartnerServer": "http://" is put in front of
// an address without "http://" or "https://"; a missing port is "80" (for "https://" too); an
// IPv6 host comes without brackets. Nothing when the address has no host or no usable port.
struct PartnerAddress {
    std::string host;
    std::string port;
    static std::optional<PartnerAddress> parse(const std::string& partner);
};

class ProxyNodeEngine final : public NodeEngine {
public:
    explicit ProxyNodeEngine(NodeEngineHost& host) : host_(host) {}
    void connect() override;
    void stop() override;
    void stopAndWait(std::chrono::milliseconds limit) override;
    bool isNodeRunning() const override;
    void showError(const std::string& reason);
    NodeRunner* nodeRunner() { return runner_.get(); }

private:
    NodeEngineHost& host_;
    std::unique_ptr<NodeRunner> runner_;
};

class InspectorNodeEngine final : public NodeTesterEngine {
public:
    explicit InspectorNodeEngine(NodeEngineHost& host) : host_(host) {}
    void connect() override;
    void stop() override;
    bool isNodeRunning() const override;
    void showError(const std::string& reason);
    NodeTester* nodeTester() { return tester_.get(); }

private:
    NodeEngineHost& host_;
    std::unique_ptr<NodeTester> tester_;
};

}  // namespace vantrel
