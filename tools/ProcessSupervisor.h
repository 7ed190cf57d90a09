#pragma once
// The supervisor of the long-running tool processes: the simple-mode proxy and its keep-alive,
// the remote inspector and the BrowserStack tunnel. It owns their engines, the restart and
// planned-shutdown flags, the keep-alive timer and its HTTP client; the delegate's process
// operations forward here. Main thread only (the keep-alive's request runs on its client's
// thread, and its answer is ignored).
//
// Every start of a Node process gets a new engine. A running process is restarted through its
// end notice: the supervisor stops it and connects a new engine when `proxyDidTerminate` (or
// `inspectorDidTerminate`) arrives. An end after a planned stop is quiet; an end nobody asked
// for is reported to the host once.
#include <chrono>
#include <memory>
#include <string>

#include "platform/Timer.h"
#include "tools/ProcessEngines.h"

namespace vantrel {

namespace http {
class Client;
}

// What the supervisor needs from outside it.
class ProcessSupervisorHost {
public:
    virtual ~ProcessSupervisorHost() = default;
    // A new engine, made for every (re)start of its process.
    virtual std::shared_ptr<NodeEngine> makeNodeEngine() = 0;
    virtual std::shared_ptr<NodeTesterEngine> makeNodeTesterEngine() = 0;
    virtual std::shared_ptr<BrowserstackEngine> makeBrowserstackEngine() = 0;
    // The simple-mode partner server of the open project; "" when it has none (no keep-alive).
    virtual std::string partnerServer() const = 0;
    // The address the keep-alive asks.
    virtual std::string projectUrl() const = 0;
    // The proxy ended without being asked to.
    virtual void proxyStoppedUnasked() = 0;
};

class ProcessSupervisor {
public:
    static constexpr std::chrono::seconds kKeepAliveInterval{15};

    // `timers` may be null: then there is no keep-alive. Both are borrowed and outlive this.
    ProcessSupervisor(ProcessSupervisorHost& host, Timers* timers);
    ~ProcessSupervisor();
    ProcessSupervisor(const ProcessSupervisor&) = delete;
    ProcessSupervisor& operator=(const ProcessSupervisor&) = delete;

    // ---- The simple-mode proxy --------------------------------------------------------------
    bool isNodeRunning() const;
    // Starts the proxy with its keep-alive; when it runs, stops it to start again on its end.
    void startProxy();
    // A planned stop of a running proxy (its end notice is then quiet), keep-alive included. It
    // returns once the proxy has exited and let go of its port: after kProxyStopLimit the proxy
    // is killed.
    static constexpr std::chrono::seconds kProxyStopLimit{2};
    void stopProxy();
    // The proxy's end notice.
    void proxyDidTerminate();

    // ---- Its keep-alive: a GET of the project's address every 15 s while a partner is set ----
    void startKeepAlive();
    void stopKeepAlive();
    void checkNodeStillRunning();

    // ---- The remote inspector ---------------------------------------------------------------
    // Starts it; when it runs, stops it to start again on its end notice.
    void startInspector();
    // Stops an inspector that exists, for good.
    void stopInspector();
    // The inspector of this run is up (it holds its port itself).
    bool isInspectorRunning() const;
    // The inspector's end notice.
    void inspectorDidTerminate();

    // ---- The BrowserStack tunnel ------------------------------------------------------------
    // Connects the tunnel, made on first use.
    void startBrowserstack();
    // Stops the tunnel and forgets it.
    void dropBrowserstack();

    // Quit: the keep-alive, the proxy (a planned stop), the inspector and the tunnel.
    void stopEngines();

    // ---- The flags, as the delegate exposes them --------------------------------------------
    bool shouldRestartNode() const { return shouldRestartNode_; }
    void setShouldRestartNode(bool v) { shouldRestartNode_ = v; }
    bool shouldRestartNodeTester() const { return shouldRestartNodeTester_; }
    void setShouldRestartNodeTester(bool v) { shouldRestartNodeTester_ = v; }
    bool plannedShutdown() const { return plannedShutdown_; }
    void setPlannedShutdown(bool v) { plannedShutdown_ = v; }

private:
    void connectNewProxy();
    void connectNewInspector();

    ProcessSupervisorHost& host_;
    Timers* timers_;
    std::shared_ptr<NodeEngine> nodeEngine_;
    std::shared_ptr<NodeTesterEngine> nodeTesterEngine_;
    std::shared_ptr<BrowserstackEngine> browserstackEngine_;
    bool shouldRestartNode_ = false, shouldRestartNodeTester_ = false, plannedShutdown_ = false;
    TimerHandle keepAliveTimer_;
    std::unique_ptr<http::Client> keepAlive_;
};

}  // namespace vantrel
