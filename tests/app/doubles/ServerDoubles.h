#pragma once
// Test doubles of the preview server object, the long-running process engines and the editor,
// and their makers for the wiring root. Every call is recorded in one shared log ("start 7774",
// "stop", "setupEventListener", "proxy connect", ...), so tests read the order across objects.
// Starts can be made to fail.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/ProcessEngines.h"
#include "preview/PreviewServer.h"
#include "app/Makers.h"
#include "app/Wiring.h"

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

// The makers of the doubles above, all recording into `log` (the editor as "open <file>").
class FakeMakers final : public PreviewServerMaker, public ProcessEngineMaker, public Editor {
public:
    explicit FakeMakers(ServerLog& log) : log_(log) {}
    Wiring::Makers makers() { return {*this, *this, *this}; }

    std::shared_ptr<PreviewServer> makePreviewServer(PreviewHost&, Watching&) override {
        ++log_.made;
        return std::make_shared<FakePreviewServer>(log_);
    }
    std::shared_ptr<NodeEngine> makeNodeEngine(NodeEngineHost&) override {
        return std::make_shared<FakeEngine<NodeEngine>>(log_, "proxy");
    }
    std::shared_ptr<NodeTesterEngine> makeNodeTesterEngine(NodeEngineHost&) override {
        return std::make_shared<FakeEngine<NodeTesterEngine>>(log_, "inspector");
    }
    // The tunnel's double does nothing: its engine has tests of its own.
    std::shared_ptr<BrowserstackEngine> makeBrowserstackEngine(BrowserstackHost&) override {
        struct Quiet final : BrowserstackEngine {
            void connect() override {}
            void stop() override {}
        };
        return std::make_shared<Quiet>();
    }
    void openInEditor(const std::filesystem::path& file) override { log_.calls.push_back("open " + file.string()); }

private:
    ServerLog& log_;
};

}  // namespace vantrel::testing
