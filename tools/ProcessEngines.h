#pragma once
// The long-running tool processes the delegate starts and stops: the simple-mode proxy
// (`NodeEngine`), the remote web inspector (`NodeTesterEngine`) and the BrowserStack tunnel
// (`BrowserstackEngine`). `connect` starts the process; `stop` asks it to end. The end of a Node
// process arrives later on the main thread as "VantrelNodeDidTerminateNotification" (or its
// "Tester" form); a failed start as "VantrelNodeDidErrorNotification" (or its "Tester" form).
//
// The processes are not built yet: the stand-ins note it and report a failed start, so the
// delegate shows its warning; they never claim to run.
#include <functional>

namespace vantrel {

class NodeEngine {
public:
    virtual ~NodeEngine() = default;
    virtual void connect() = 0;
    virtual void stop() = 0;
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

// `failed` is called (from `connect`) to report the failed start; the delegate posts the
// error notification with it.
class UnbuiltNodeEngine final : public NodeEngine {
public:
    explicit UnbuiltNodeEngine(std::function<void()> failed) : failed_(std::move(failed)) {}
    void connect() override;
    void stop() override {}
    bool isNodeRunning() const override { return false; }

private:
    std::function<void()> failed_;
};

class UnbuiltNodeTesterEngine final : public NodeTesterEngine {
public:
    explicit UnbuiltNodeTesterEngine(std::function<void()> failed) : failed_(std::move(failed)) {}
    void connect() override;
    void stop() override {}
    bool isNodeRunning() const override { return false; }

private:
    std::function<void()> failed_;
};

class UnbuiltBrowserstackEngine final : public BrowserstackEngine {
public:
    void connect() override;
    void stop() override {}
};

}  // namespace vantrel
