// WebSockets against the real server, with a Beast client; and the worker pool keeping a
// blocked handler from stalling anyone else.
#include <gtest/gtest.h>

#include <thread>

#include "TestServer.h"
#include "WebSocketTestClient.h"
#include "platform/http/Client.h"

using namespace vantrel;
using namespace vantrel::test;
namespace websocket = boost::beast::websocket;

namespace {

// The clients here ask for the echo server's socket unless told otherwise.
struct TestClient : WebSocketTestClient {
    // A convenience for these tests only: the target defaults to "/ws", and every other argument
    // keeps WebSocketTestClient's defaults.
    explicit TestClient(int port, const std::string& target = "/ws") : WebSocketTestClient(port, target) {}
};

}  // namespace

// Checks that an open socket counts in numberOfWebSockets and that the echo comes back. It also
// checks that the socket keeps the upgrade request's target and peer address, and that the close
// is reported and empties the list.
TEST_F(ServerFixture, WebSocketEchoesAndLeavesTheListWhenClosed) {
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(arrives(state.socketOpened));
    EXPECT_EQ(server.numberOfWebSockets(), 1u);
    client.send("hello");
    EXPECT_EQ(client.receive(), "echo:hello");
    {
        std::lock_guard lock(state.mutex);
        // lastSocket is read under the same mutex webSocketForURI writes it under.
        EXPECT_EQ(state.lastSocket->request().target, "/ws");
        EXPECT_EQ(state.lastSocket->request().peer, "127.0.0.1");
    }
    client.close();
    ASSERT_TRUE(arrives(state.socketClosed));
    EXPECT_EQ(server.numberOfWebSockets(), 0u);
    std::lock_guard lock(state.mutex);
    EXPECT_FALSE(state.lastSocket->isOpen());
    state.lastSocket->sendText("dropped");  // a closed socket drops sends
}

TEST_F(ServerFixture, UpgradesToOtherTargetsAreRefused) {
    TestClient client(port, "/elsewhere");
    // The refused upgrade passes through preprocessErrorResponse, so exactly one 404 is recorded,
    // with the refused target.
    EXPECT_EQ(client.error(), websocket::error::upgrade_declined);
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.errors.size(), 1u);
    EXPECT_EQ(state.errors[0].status, 404);
    EXPECT_EQ(state.errors[0].target, "/elsewhere");
}

// Four threads each broadcast 150 messages of about 6000 bytes through forEachWebSocket. The
// client checks that each thread's messages arrive whole and in that thread's own order; the order
// across threads is free.
TEST_F(ServerFixture, MessagesFromManyThreadsArriveWholeAndInOrder) {
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(arrives(state.socketOpened));
    constexpr int threads = 4, perThread = 150;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Long enough that an interleaved write would show as a torn message.
                std::string text = std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(6000, char('a' + t));
                server.forEachWebSocket([&](http::WebSocket& socket) { socket.sendText(text); });
            }
        });
    }
    std::vector<int> next(threads, 0);
    for (int n = 0; n < threads * perThread; ++n) {
        auto message = client.receive();
        ASSERT_TRUE(message);
        // The thread number is one digit, which holds because threads is below 10. For example,
        // "2:17:bb…" gives t = 2, finds the second colon at index 4, and substr(2, 2) gives "17".
        int t = message->at(0) - '0';
        auto second = message->find(':', 2);
        ASSERT_EQ(std::stoi(message->substr(2, second - 2)), next[t]) << "thread " << t;
        ++next[t];
        EXPECT_EQ(message->substr(second + 1), std::string(6000, char('a' + t)));
    }
    for (auto& s : senders) s.join();
}

TEST_F(ServerFixture, OversizedMessageClosesWith1009) {
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(arrives(state.socketOpened));
    // A 65 KiB message exceeds the server's message limit. The client's read then fails, the close
    // code is 1009, which WebSocket reserves for a message too big, and no message reaches
    // didReceiveMessage.
    client.send(std::string(65 * 1024, 'x'));
    EXPECT_FALSE(client.receive());
    EXPECT_EQ(client.closeCode(), 1009);
    ASSERT_TRUE(arrives(state.socketClosed));
    EXPECT_EQ(server.numberOfWebSockets(), 0u);
    std::lock_guard lock(state.mutex);
    EXPECT_TRUE(state.socketMessages.empty());
}

TEST_F(ServerFixture, StopClosesWebSockets) {
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(arrives(state.socketOpened));
    // Stopping the server ends the client's read and runs didClose, leaving no sockets counted.
    server.stop();
    EXPECT_FALSE(client.receive());
    ASSERT_TRUE(arrives(state.socketClosed));
    EXPECT_EQ(server.numberOfWebSockets(), 0u);
}

// A handler held on "/block" occupies one worker. A file request and a WebSocket echo on other
// connections must still be served before the gate opens.
TEST_F(ServerFixture, BlockedHandlerStallsNoOtherConnection) {
    folder.write("root/page.css", "p{}");
    std::promise<http::ClientResponse> blockedReply;
    // The blocking request runs on its own thread, and its reply is passed back through a promise
    // to be checked after release.
    std::thread blocked([&] { blockedReply.set_value(http::Client::get({url("/block")})); });
    // The file request and the echo are only meaningful once the handler is known to be inside the
    // gate.
    ASSERT_TRUE(arrives(state.gate.entered));

    // While the handler waits: a file and a WebSocket echo on other connections.
    auto file = http::Client::get({url("/page.css")});
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "p{}");
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    client.send("while blocked");
    EXPECT_EQ(client.receive(), "echo:while blocked");

    state.gate.release();
    blocked.join();
    auto reply = blockedReply.get_future().get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "released");
}
