#pragma once
// A client of the online service against the in-process stand-in on 127.0.0.1, with the main
// queue a loop the test runs, the session token held by the test, and a recording waiting window.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/WaitingWindow.h"
#include "platform/http/Client.h"
#include "service/ServiceStandIn.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"

namespace vantrel::testing {

// A password with characters that a form or a query must escape, and a non-ASCII letter.
inline const std::string kPassword = "p&ss=1+ \xC3\xBC";

class RecordingWindow final : public WaitingWindow {
public:
    std::vector<std::string> calls;
    void show(const std::string& text) override { calls.push_back("show " + text); }
    void hide() override { calls.push_back("hide"); }
};

class TestHost final : public VantrelAPIHost {
public:
    std::unique_ptr<http::Client> client = std::make_unique<http::Client>();
    RecordingWindow window;
    TransferWorkers workers;
    // The transfers' relays and notifications as they reached the main thread ("progressCounter
    // 0.5", "uploadError <text>", "notification <status> <message>", "posted: <name>", ...), and
    // whether each came on it.
    std::vector<std::string> relays;
    bool relaysOnMainThread = true;

    void setToken(std::optional<std::string> token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
    }
    void postToMain(std::function<void()> task) override { MainQueue::post(std::move(task)); }
    void showNotification(const std::string& status, const std::string& message, const std::string& title,
                          int priority) override {
        note("notification " + status + " " + message + " | " + title + " | " + std::to_string(priority));
    }
    void goToCreateView() override { note("goToCreateView"); }
    TransferWorkers& transfers() override { return workers; }
    void updateProgress(float fraction) override {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(fraction));
        note(std::string("progressCounter ") + text);
    }
    void uploadError(const std::string& error) override { note("uploadError " + error); }
    void uploadUserError(const std::string& error) override { note("uploadUserError " + error); }
    void completedUserUpload() override { note("completedUserUpload"); }
    void saveConfigAndStartup(const Config& config) override {
        note("finishedDownload " + config.snapshot()->projectName.value_or(""));
    }
    void postNotification(const std::string& name) override { note("posted: " + name); }
    // Runs the main loop until every transfer ended and its relays arrived.
    bool awaitTransfers() {
        bool ended = MainQueue::runUntil([&] { return workers.running() == 0; }, std::chrono::seconds(60));
        MainQueue::drain();
        return ended;
    }
    http::Client& httpClient() override { return *client; }
    std::optional<std::string> sessionToken() override {
        std::lock_guard lock(mutex_);
        return token_;
    }
    WaitingWindow* waitingWindow() override { return &window; }

private:
    void note(std::string text) {
        relaysOnMainThread = relaysOnMainThread && MainQueue::isMainThread();
        relays.push_back(std::move(text));
    }
    std::mutex mutex_;
    std::optional<std::string> token_;
};

// One handler call as the test sees it.
struct Delivery {
    std::optional<ordered_json> reply;
    std::optional<std::string> error;
    std::optional<int> status;
    bool onMainThread = false;
};

class ServiceFixture : public ::testing::Test {
protected:
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    ServiceStandIn standIn{VANTREL_FIXTURES "/service"};
    TestHost host;
    std::vector<Delivery> deliveries;

    ~ServiceFixture() override { host.client.reset(); }

    ServiceSettings settings() const {
        return {standIn.url("/v2"), standIn.url("/gh"), standIn.url("/proxy/port"), "io.vantrel.api", "com.github.api"};
    }
    // A fresh client for one call, dropped when the statement ends.
    std::unique_ptr<VantrelAPI> api() { return std::make_unique<OnlineVantrelAPI>(host, settings()); }
    std::unique_ptr<VantrelAPI> api(ServiceSettings s) { return std::make_unique<OnlineVantrelAPI>(host, std::move(s)); }

    VantrelAPI::Handler full() {
        return [this](auto r, auto e, auto s) {
            deliveries.push_back({std::move(r), std::move(e), s ? std::optional<int>(s->status) : std::nullopt,
                                  MainQueue::isMainThread()});
        };
    }
    VantrelAPI::ReplyHandler replyOnly() {
        return [this](auto r, auto e) {
            deliveries.push_back({std::move(r), std::move(e), std::nullopt, MainQueue::isMainThread()});
        };
    }
    // Runs the main loop until `count` handler calls arrived and every worker ended.
    bool await(size_t count = 1) {
        return MainQueue::runUntil(
            [&] { return deliveries.size() >= count && host.client->sendersRunning() == 0; }, std::chrono::seconds(30));
    }
    // The last request's header fields, less those the transport adds (Host, User-Agent,
    // Content-Length).
    static std::vector<std::pair<std::string, std::string>> headersOf(const ServiceStandIn::Request& r) {
        std::vector<std::pair<std::string, std::string>> kept;
        for (const auto& h : r.headers)
            if (h.first != "Host" && h.first != "User-Agent" && h.first != "Content-Length") kept.push_back(h);
        return kept;
    }
    ServiceStandIn::Request last() const {
        auto all = standIn.requests();
        return all.empty() ? ServiceStandIn::Request{} : all.back();
    }
};

using Fields = std::vector<std::pair<std::string, std::string>>;
inline const Fields kAccountHeaders = {{"Accept", "application/json"}, {"Authorization", "JsonWebToken token"}};
inline Fields accountHeaders(const std::string& token) {
    Fields f = kAccountHeaders;
    f.emplace_back("Authorization-Token", token);
    return f;
}

}  // namespace vantrel::testing
