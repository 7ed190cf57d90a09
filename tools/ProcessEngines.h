#pragma once
// The long-running tool processes the delegate starts and stops: the simple-mode proxy
// (`NodeEngine`), the remote web inspector (`NodeTesterEngine`) and the BrowserStack tunnel
// (`BrowserstackEngine`). `connect` starts the process; `stop` asks it to end. The end of a Node
// process arrives later on the main thread as "VantrelNodeDidTerminateNotification" (or its
// "Tester" form); a failed start as "VantrelNodeDidErrorNotification" (or its "Tester" form).
// The engines are in tools/NodeProcesses.h and tools/BrowserstackTunnel.h.
#include <chrono>
#include <functional>

namespace vantrel {

class NodeEngine {
public:
    virtual ~NodeEngine() = default;
    virtual void connect() = 0;
    virtual void stop() = 0;
    // Asks the process to end and waits for its exit (so that its port is free again) for at
    // most `limit`, then kills it. An engine without a process of its own only stops.
    virtual void stopAndWait(std::chrono::milliseconds limit) {
        (void)limit;
        stop();
    }
    virtual bool isNodeRunning() const = 0;
};

class NodeTesterEngine {
public:
    virtual ~NodeTesterEngine() = default;
    virtual void connect() = 0;
    virtual void stop() = 0;
    virtual bool isNodeRunning() const = 0;
};

class BrowserstackEngine {
public:
    virtual ~BrowserstackEngine() = default;
    virtual void connect() = 0;
    virtual void stop() = 0;
};

}  // namespace vantrel
