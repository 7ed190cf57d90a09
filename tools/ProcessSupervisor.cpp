/*
 * Keeps the proxy, inspector and tunnel engines across restarts with three flags. Restarting a
 * running Node process takes two steps: start sets the restart flag and stops the engine, then the
 * end notice sees the flag and connects a new engine from the host. plannedShutdown_ separates an
 * end that was asked for from an unasked one.
 */
#include "tools/ProcessSupervisor.h"

#include "platform/http/Client.h"

namespace vantrel {
using namespace std::chrono_literals;

ProcessSupervisor::ProcessSupervisor(ProcessSupervisorHost& host, Timers* timers) : host_(host), timers_(timers) {}

ProcessSupervisor::~ProcessSupervisor() { keepAliveTimer_.cancel(); }

bool ProcessSupervisor::isNodeRunning() const { return nodeEngine_ && nodeEngine_->isNodeRunning(); }

void ProcessSupervisor::connectNewProxy() {
    nodeEngine_ = host_.makeNodeEngine();
    // Cleared for each new engine, so an unasked end of this one is reported.
    plannedShutdown_ = false;
    nodeEngine_->connect();
    startKeepAlive();
}

void ProcessSupervisor::startProxy() {
    if (!isNodeRunning()) {
        connectNewProxy();
        return;
    }
    // It starts again from its end notice.
    shouldRestartNode_ = true;
    nodeEngine_->stop();
    // The restart is a planned stop, so the end stays quiet even if the restart flag is cleared
    // through its setter first.
    plannedShutdown_ = true;
    stopKeepAlive();
}

void ProcessSupervisor::stopProxy() {
    if (!isNodeRunning()) return;
    plannedShutdown_ = true;
    stopKeepAlive();
    // Blocks for at most kProxyStopLimit (2 s); the end notice that follows is quiet because
    // plannedShutdown_ is already true.
    nodeEngine_->stopAndWait(kProxyStopLimit);
}

void ProcessSupervisor::proxyDidTerminate() {
    if (shouldRestartNode_) {
        shouldRestartNode_ = false;
        connectNewProxy();
        return;
    }
    if (plannedShutdown_) return;
    host_.proxyStoppedUnasked();
}

void ProcessSupervisor::startKeepAlive() {
    if (host_.partnerServer().empty() || !timers_) return;
    // Cancelling first means a second start never leaves two repeating timers.
    keepAliveTimer_.cancel();
    keepAliveTimer_ = timers_->schedule(kKeepAliveInterval, true, [this] { checkNodeStillRunning(); });
}

void ProcessSupervisor::stopKeepAlive() {
    keepAliveTimer_.cancel();
    // A default handle replaces the cancelled one, so a later cancel acts on nothing.
    keepAliveTimer_ = TimerHandle();
}

void ProcessSupervisor::checkNodeStillRunning() {
    // The answer is ignored. The client runs one request at a time off the main thread; each
    // ends within its 10 s limit, before the next tick.
    if (!keepAlive_) keepAlive_ = std::make_unique<http::Client>();
    http::ClientRequest request(host_.projectUrl());
    request.connectTimeout = 5s;
    request.totalTimeout = 10s;
    keepAlive_->getAsync(std::move(request), [](http::ClientResponse) {});
}

void ProcessSupervisor::connectNewInspector() {
    nodeTesterEngine_ = host_.makeNodeTesterEngine();
    nodeTesterEngine_->connect();
}

void ProcessSupervisor::startInspector() {
    if (!(nodeTesterEngine_ && nodeTesterEngine_->isNodeRunning())) {
        connectNewInspector();
        return;
    }
    // It starts again from its end notice.
    shouldRestartNodeTester_ = true;
    nodeTesterEngine_->stop();
}

void ProcessSupervisor::stopInspector() {
    if (!nodeTesterEngine_) return;
    // The flag is cleared first, so inspectorDidTerminate does not connect a new inspector.
    shouldRestartNodeTester_ = false;
    nodeTesterEngine_->stop();
}

bool ProcessSupervisor::isInspectorRunning() const { return nodeTesterEngine_ && nodeTesterEngine_->isNodeRunning(); }

void ProcessSupervisor::inspectorDidTerminate() {
    if (!shouldRestartNodeTester_) return;
    shouldRestartNodeTester_ = false;
    connectNewInspector();
}

void ProcessSupervisor::startBrowserstack() {
    // The tunnel engine is reused across starts; only dropBrowserstack forgets it.
    if (!browserstackEngine_) browserstackEngine_ = host_.makeBrowserstackEngine();
    browserstackEngine_->connect();
}

void ProcessSupervisor::dropBrowserstack() {
    if (browserstackEngine_) browserstackEngine_->stop();
    browserstackEngine_.reset();
}

void ProcessSupervisor::stopEngines() {
    stopKeepAlive();
    if (nodeEngine_) {
        plannedShutdown_ = true;
        nodeEngine_->stop();
    }
    stopInspector();
    if (browserstackEngine_) browserstackEngine_->stop();
    keepAlive_.reset();
}

}  // namespace vantrel
