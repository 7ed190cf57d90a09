#pragma once
// A small connection handler and a fixture that runs a real server on 127.0.0.1 with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"
#include "platform/http/Server.h"
#include "preview/HTTPDynamicResponse.h"

namespace vantrel::test {

// A latch the test opens; handlers wait on it.
struct Gate {
    // The promises are one-shot. std::promise::set_value throws std::future_error on a second
    // call, so enter and release go through call_once. The shared_future lets any number of
    // threads wait on the same event.
    std::promise<void> enteredPromise;
    std::shared_future<void> entered = enteredPromise.get_future().share();
    std::promise<void> releasePromise;
    std::shared_future<void> released = releasePromise.get_future().share();
    std::once_flag enteredOnce, releaseOnce;
    void enter() { std::call_once(enteredOnce, [&] { enteredPromise.set_value(); }); }
    void release() { std::call_once(releaseOnce, [&] { releasePromise.set_value(); }); }
};

// Waits for an event, with a generous guard against a hung test.
inline bool arrives(const std::shared_future<void>& event) {
    // Returns false after 20 seconds instead of blocking for ever, so a test that never sees its
    // event fails instead of hanging.
    return event.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// One record for each error reply that passes through TestConnection::preprocessErrorResponse, in
// the order the replies were made.
struct SeenError {
    int status;
    std::string method;
    std::string target;
};

// Shared by every connection of one test server.
struct TestState {
    Gate gate;
    std::mutex mutex;
    std::vector<SeenError> errors;
    std::vector<std::string> socketMessages;
    // EchoSocket::didOpen sets this promise directly, so one test state serves a single echo
    // socket; a second set_value on the same promise would throw.
    std::promise<void> socketOpenedPromise;
    std::shared_future<void> socketOpened = socketOpenedPromise.get_future().share();
    std::promise<void> socketClosedPromise;
    std::shared_future<void> socketClosed = socketClosedPromise.get_future().share();
    // Written in webSocketForURI and read by the tests, in both places under mutex.
    std::shared_ptr<http::WebSocket> lastSocket;
    std::promise<void> clientGonePromise;
    std::shared_future<void> clientGone = clientGonePromise.get_future().share();
    std::atomic<int> connectionsEnded{0};  // handlers destroyed with their connections
    std::shared_ptr<const std::string> sharedBody;  // the body of "/shared" and "/data", set before requests
};

class EchoSocket : public http::WebSocket {
public:
    explicit EchoSocket(TestState& state) : state_(state) {}
    void didOpen() override { state_.socketOpenedPromise.set_value(); }
    // The lock covers only the push_back, so the mutex is not held while sendText runs.
    void didReceiveMessage(const std::string& text) override {
        {
            std::lock_guard lock(state_.mutex);
            state_.socketMessages.push_back(text);
        }
        sendText("echo:" + text);
    }
    void didClose() override { state_.socketClosedPromise.set_value(); }

private:
    TestState& state_;
};

class TestConnection : public http::Connection {
public:
    explicit TestConnection(TestState& state) : state_(state) {}
    ~TestConnection() override { ++state_.connectionsEnded; }

    // Dispatches on the request path. Any path not matched below falls through to
    // defaultFileReply, which serves files from the document root.
    std::unique_ptr<http::Reply> httpResponseForMethod(const http::Request& request) override {
        auto path = request.path();
        // Marks the gate as entered, then keeps this worker thread until the test or TearDown
        // releases the gate; the request then gets "released".
        if (path == "/block") {
            state_.gate.enter();
            state_.gate.released.wait();
            return std::make_unique<http::DataReply>("released");
        }
        if (path == "/until-closed") {
            // Waits (bounded) for the server to see the client go.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Polls every 2 ms for up to 20 seconds. clientGone is set only when the close was
            // actually seen, so on a timeout the test's arrives fails.
            while (!connectionHasClosed() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (connectionHasClosed()) state_.clientGonePromise.set_value();
            return std::make_unique<http::DataReply>("closed");
        }
        if (path == "/closed-flag") return std::make_unique<http::DataReply>(connectionHasClosed() ? "closed" : "open");
        // The exception leaves the handler unhandled here, so the server's own handling of a
        // throwing handler is what gets tested.
        if (path == "/throw") throw std::runtime_error("handler failure");
        if (path == "/echo-body") return std::make_unique<http::DataReply>(request.body);
        if (path == "/echo-header") {
            // Gives "none" when the request has no X-Probe header.
            return std::make_unique<http::DataReply>(request.header("X-Probe").value_or("none"));
        }
        if (path == "/redirect") return std::make_unique<http::RedirectReply>("/\\//elsewhere.example/x");
        if (path == "/unsafe-header") {
            auto reply = std::make_unique<http::DataReply>("ok");
            reply->addHeader("X-Split", "a\r\nInjected: 1");
            reply->addHeader("X-Fine", "yes");
            return reply;
        }
        if (path == "/shrunk") {
            // A file that loses most of its bytes between the reply's making and its sending.
            auto file = request.root / "shrinking.bin";
            // The file is cut to 10 bytes only after FileReply::open has succeeded, so the reply
            // is sent from a file shorter than it was when opened. A null reply is returned as it
            // is.
            auto reply = http::FileReply::open(file, request.root);
            if (reply) std::filesystem::resize_file(file, 10);
            return reply;
        }
        // One buffer in memory for every reply, and a copy of it of another kind.
        if (path == "/shared") return std::make_unique<HTTPDynamicResponse>(state_.sharedBody);
        // Dereferences sharedBody, so the test must set it before asking for "/shared" or "/data";
        // "/shared" passes the pointer itself.
        if (path == "/data") return std::make_unique<http::DataReply>(*state_.sharedBody);
        if (path == "/accent") return std::make_unique<HTTPDynamicResponse>("\xC3\xA9");
        if (path == "/typed.txt") {
            // Content-Type is added twice, and the path ends in ".txt", which addDefaultHeaders
            // would map to text/plain, so the reply carries three candidate types.
            auto reply = std::make_unique<HTTPDynamicResponse>("typed");
            reply->addHeader("Content-Type", "text/first");
            reply->addHeader("Content-Type", "text/second");
            return reply;
        }
        return defaultFileReply(request);
    }

    // The target is ignored: GET, HEAD and POST are accepted on every path.
    bool supportsMethod(std::string_view method, std::string_view) override {
        return method == "GET" || method == "HEAD" || method == "POST";
    }

    // Records the status, method and target under the lock, then replaces the reply's Content-Type
    // and body with a small HTML page.
    void preprocessErrorResponse(const http::Request& request, http::ErrorResponse& response) override {
        {
            std::lock_guard lock(state_.mutex);
            state_.errors.push_back({response.status, request.method, request.target});
        }
        response.headers.set("Content-Type", "text/html;charset=utf-8");
        response.body = "<p>error " + std::to_string(response.status) + "</p>";
    }

    // The type comes from the text after the last dot, and only when that dot follows the last
    // slash. For example, "/page.css" gives text/css, "/x.bin" gives application/octet-stream, and
    // "/a.b/c" keeps the HTML default. With no slash, rfind gives npos, so dot > slash is false
    // and HTML is kept.
    void addDefaultHeaders(const http::Request& request, http::Headers& headers) override {
        std::string path(request.path());
        auto slash = path.rfind('/');
        auto dot = path.rfind('.');
        std::string type = "text/html; charset=utf-8";
        if (dot != std::string::npos && dot > slash) {
            std::string ext = path.substr(dot + 1);
            type = ext == "css" ? "text/css" : ext == "png" ? "image/png" : ext == "txt" ? "text/plain" : "application/octet-stream";
        }
        headers.set("Content-Type", type);
    }

    std::shared_ptr<http::WebSocket> webSocketForURI(const http::Request& request) override {
        // The match is exact, so "/ws?x" is refused too; a null socket turns the upgrade into an
        // error reply.
        if (request.target != "/ws") return nullptr;
        auto socket = std::make_shared<EchoSocket>(state_);
        std::lock_guard lock(state_.mutex);
        state_.lastSocket = socket;
        return socket;
    }

private:
    TestState& state_;
};

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each accepted connection gets its own TestConnection holding a reference to the
        // fixture's single state.
        server.setConnectionFactory([this] { return std::make_unique<TestConnection>(state); });
        server.setDocumentRoot(folder.path() / "root");
        server.setInterfaces(http::Interfaces::Loopback);
        // Port 0 lets the system pick a free port, which is read back once start has succeeded.
        server.setPort(0);
        // The root folder is created before start, so file requests never find it missing.
        std::filesystem::create_directories(folder.path() / "root");
        auto started = server.start();
        ASSERT_TRUE(started) << started.error;
        port = server.listeningPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        // Releasing first lets any "/block" handler return; otherwise stop could wait on a worker
        // that never finishes.
        state.gate.release();
        server.stop();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::filesystem::path root() const { return folder.path() / "root"; }

    TempFolder folder;
    // Members are destroyed in reverse order, so the server goes before the state its connections
    // reference and before the folder it serves.
    TestState state;
    http::Server server;
    int port = 0;
};

}  // namespace vantrel::test
