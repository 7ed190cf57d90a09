#pragma once
// The servers and long-running processes as the shell drives them: start and restart of the
// preview server, the machine's host choice, the file-watching self-test's first step, the
// handlers of the Node process notices, and stopping every engine at quit.
// `UnbuiltServerControl` stands in until the preview server exists: starting only shows the
// dashboard.
#include <functional>
#include <string>

namespace vantrel {

class ServerControl {
public:
    virtual ~ServerControl() = default;
    virtual void startUpHttpServers() = 0;
    virtual void instantiateHttpServerAndFileWatcher() = 0;
    virtual std::string getHostname() = 0;
    // The self-test's first timer fired (writes the watching marker, arms the second timer).
    virtual void createDropboxFile() = 0;
    // Handlers of "VantrelNodeDidTerminateNotification", "VantrelNodeDidErrorNotification",
    // "TesterVantrelNodeDidTerminateNotification", "TesterVantrelNodeDidErrorNotification".
    virtual void nodeDidTerminate() = 0;
    virtual void showNodeError() = 0;
    virtual void nodeTesterDidTerminate() = 0;
    virtual void showDebugError() = 0;
    // Quit: stops every engine that exists (proxy, inspector, tunnel).
    virtual void stopEngines() = 0;
};

class UnbuiltServerControl final : public ServerControl {
public:
    explicit UnbuiltServerControl(std::function<void()> goToWorkingView) : goToWorkingView_(std::move(goToWorkingView)) {}
    void startUpHttpServers() override;
    void instantiateHttpServerAndFileWatcher() override;
    std::string getHostname() override;
    void createDropboxFile() override;
    void nodeDidTerminate() override {}
    void showNodeError() override {}
    void nodeTesterDidTerminate() override {}
    void showDebugError() override {}
    void stopEngines() override {}

private:
    std::function<void()> goToWorkingView_;
};

}  // namespace vantrel
