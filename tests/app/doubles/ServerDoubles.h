#pragma once
// Test doubles of the preview server object and the long-running process engines. Every call
// is recorded in one shared log ("start 7774", "stop", "setupEventListener", "proxy connect",
// ...), so tests read the order across objects. Starts can be made to fail.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "preview/PreviewServer.h"
#include "app/RVAppDelegate.h"
#include "tools/ProcessEngines.h"

namespace vantrel::testing {

struct ServerLog {
    std::vector<std::string> calls;
    // Results of the next starts, in order; a start with none left succeeds.
    std::deque<std::string> failures;  // "" succeeds, any other text fails with it
    int nextSystemPort = 40000;
    int made = 0;  // server objects made
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
};

class FakePreviewServer final : public PreviewServer {
public:
    explicit FakePreviewServer(ServerLog& log) : log_(log) {}
    void stop() override {
        log_.calls.push_back("stop");
        listening_ = 0;
    }
    void setDocumentRoot(const std::filesystem::path& root) override { root_ = root; }
    void setPort(long long port) override { port_ = port; }
    void setDomain(const std::string& domain) override { domain_ = domain; }
    PreviewServerStart start() override {
        log_.calls.push_back("start " + std::to_string(port_));
        std::string failure;
        if (!log_.failures.empty()) {
            failure = log_.failures.front();
            log_.failures.pop_front();
        }
        if (!failure.empty()) return {false, failure};
        listening_ = port_ == 0 ? log_.nextSystemPort++ : static_cast<int>(port_);
        return {true, ""};
    }
    int listeningPort() const override { return listening_; }
    void setupEventListener(const Config&) override { log_.calls.push_back("setupEventListener"); }
    void stopWatching() override { log_.calls.push_back("stopWatching"); }

    std::filesystem::path root_;
    std::string domain_;

private:
    ServerLog& log_;
    long long port_ = 0;
    int listening_ = 0;
};

// A Node engine double: "running" after connect until stop; the test delivers the end notice.
template <class Base>
class FakeEngine final : public Base {
public:
    FakeEngine(ServerLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void connect() override {
        log_.calls.push_back(name_ + " connect");
        running_ = true;
    }
    void stop() override {
        log_.calls.push_back(name_ + " stop");
        running_ = false;
    }
    bool isNodeRunning() const override { return running_; }

private:
    ServerLog& log_;
    std::string name_;
    bool running_ = false;
};

// Fills the makers of `services` with doubles that record into `log`.
inline void useServerDoubles(ShellServices& services, ServerLog& log) {
    services.makeFileWatcher = [&log](PreviewHost&) {
        ++log.made;
        return std::make_shared<FakePreviewServer>(log);
    };
    services.makeNodeEngine = [&log] { return std::make_shared<FakeEngine<NodeEngine>>(log, "proxy"); };
    services.makeNodeTesterEngine = [&log] { return std::make_shared<FakeEngine<NodeTesterEngine>>(log, "inspector"); };
    services.openInEditor = [&log](const std::filesystem::path& file) { log.calls.push_back("open " + file.string()); };
}

}  // namespace vantrel::testing
