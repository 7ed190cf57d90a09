// The write queue of a WebSocket is bounded: a peer that never reads is closed once its queue
// is full, with its close reported, while a peer that keeps up receives every message.
#include <gtest/gtest.h>

#include <algorithm>

#include "RawSocket.h"
#include "TestServer.h"
#include "WebSocketTestClient.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int kMessages = 10000;
constexpr size_t kQueueBytes = 256 * 1024;

class WebSocketQueue : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        server.stop();
        http::Limits limits;
        limits.webSocketQueueBytes = kQueueBytes;
        server.setLimits(limits);
        auto started = server.start();
        ASSERT_TRUE(started) << started.error;
        port = server.listeningPort();
    }

    std::shared_ptr<http::WebSocket> openedSocket() {
        if (!arrives(state.socketOpened)) return nullptr;
        std::lock_guard lock(state.mutex);
        return state.lastSocket;
    }

    // A refresh message of `size` bytes, numbered.
    static std::string message(int number, size_t size) {
        std::string text = "{\"refresh\":" + std::to_string(number) + ",\"path\":\"";
        text.resize(std::max(size - 2, text.size()), 'c');
        return text + "\"}";
    }
};

}  // namespace

TEST_F(WebSocketQueue, APeerThatNeverReadsIsClosedWithItsQueueBounded) {
    // The peer's small receive buffer fixes its window; what the system buffers on the
    // server's side is at most its largest send buffer. The messages together are twice all of
    // that and the queue, so the queue must fill, whatever the system takes.
    RawSocket peer(port, 4096);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.sendAll("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    auto head = peer.readHead();
    ASSERT_TRUE(head);
    ASSERT_EQ(statusOf(*head), 101);
    auto socket = openedSocket();
    ASSERT_TRUE(socket);

    const size_t size = std::max<size_t>(
        100, static_cast<size_t>(2 * (largestSendBuffer() + 64 * 1024 + static_cast<long>(kQueueBytes)) / kMessages));
    size_t sum = 0, largest = 0;
    for (int i = 0; i < kMessages; ++i) {
        auto text = message(i, size);
        sum += text.size();
        socket->sendText(std::move(text));
        largest = std::max(largest, socket->queuedBytes());
    }

    ASSERT_TRUE(arrives(state.socketClosed));  // reported as any other close
    EXPECT_FALSE(socket->isOpen());
    EXPECT_EQ(server.numberOfWebSockets(), 0u);
    EXPECT_EQ(socket->queuedBytes(), 0u);
    EXPECT_LE(largest, kQueueBytes);
    EXPECT_LT(largest * 4, sum);
    // The peer finds its connection ended after what the system had taken.
    bool ended = false;
    peer.readToEnd(&ended);
    EXPECT_TRUE(ended);
    // A socket dropped this way takes no more messages.
    socket->sendText("late");
    EXPECT_EQ(socket->queuedBytes(), 0u);
}

TEST_F(WebSocketQueue, APeerThatKeepsUpLosesNothing) {
    WebSocketTestClient client(port, "/ws");
    ASSERT_TRUE(client.connected());
    auto socket = openedSocket();
    ASSERT_TRUE(socket);
    // Batches well inside the queue, each read before the next is sent.
    constexpr int batch = 100;
    constexpr size_t size = 1000;
    static_assert(batch * (size + 64) < kQueueBytes);
    for (int first = 0; first < kMessages; first += batch) {
        for (int i = first; i < first + batch; ++i) socket->sendText(message(i, size));
        for (int i = first; i < first + batch; ++i) {
            auto received = client.receive();
            ASSERT_TRUE(received) << "message " << i;
            ASSERT_EQ(*received, message(i, size));
        }
    }
    EXPECT_TRUE(socket->isOpen());
    EXPECT_EQ(server.numberOfWebSockets(), 1u);
}
