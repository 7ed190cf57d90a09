// File replies larger than what the socket takes at once: every byte arrives, whole and in byte
// ranges, to a client whose small window keeps the server's socket full; a file that shrinks
// after its reply was made ends the connection instead of hanging it. Bodies that lie in memory
// go out the same way, straight from their one buffer.
#include <gtest/gtest.h>

#include <random>

#include "RawSocket.h"
#include "TestServer.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

std::string randomBytes(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// The body after the head of a raw reply.
std::string bodyOf(const std::string& raw) {
    auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

}  // namespace

TEST_F(ServerFixture, LargeFilesArriveWholeThroughAFullSocket) {
    // Larger than anything the system buffers for the server's socket, so sending must wait
    // for room more than once.
    const std::string bytes = randomBytes(static_cast<size_t>(largestSendBuffer()) * 2 + 12345);
    folder.write("root/big.bin", bytes);

    struct Case {
        const char* name;
        std::string extra;  // request fields
        int status;
        std::string body;
    } cases[] = {
        {"whole", "", 200, bytes},
        {"a range in the middle", "Range: bytes=1000-5000999\r\n", 206, bytes.substr(1000, 5000000)},
        {"the tail", "Range: bytes=-70000\r\n", 206, bytes.substr(bytes.size() - 70000)},
    };
    for (const auto& c : cases) {
        RawSocket client(port, 4096);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.sendAll("GET /big.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + c.extra + "\r\n"));
        bool ended = false;
        auto raw = client.readToEnd(&ended);
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(statusOf(raw), c.status) << c.name;
        auto body = bodyOf(raw);
        EXPECT_EQ(body.size(), c.body.size()) << c.name;
        EXPECT_TRUE(body == c.body) << c.name;
    }
}

TEST_F(ServerFixture, RepliesOnOneConnectionFollowAFileInOrder) {
    const std::string bytes = randomBytes(300000);
    folder.write("root/mid.bin", bytes);
    folder.write("root/after.txt", "after");
    RawSocket client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendAll("GET /mid.bin HTTP/1.1\r\nHost: x\r\n\r\n"
                               "HEAD /mid.bin HTTP/1.1\r\nHost: x\r\n\r\n"
                               "GET /after.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    auto raw = client.readToEnd();
    auto first = raw.find("\r\n\r\n") + 4;
    EXPECT_EQ(statusOf(raw), 200);
    ASSERT_GE(raw.size(), first + bytes.size());
    EXPECT_TRUE(raw.compare(first, bytes.size(), bytes) == 0);
    auto rest = raw.substr(first + bytes.size());
    EXPECT_EQ(statusOf(rest), 200);
    EXPECT_NE(rest.find("Content-Length: 300000\r\n"), std::string::npos);
    auto second = rest.find("\r\n\r\n") + 4;
    auto last = rest.substr(second);
    EXPECT_EQ(statusOf(last), 200);
    EXPECT_EQ(bodyOf(last), "after");
}

TEST_F(ServerFixture, AFileThatShrinksEndsTheConnection) {
    folder.write("root/shrinking.bin", randomBytes(100000));
    RawSocket client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendAll("GET /shrunk HTTP/1.1\r\nHost: x\r\n\r\n"));
    bool ended = false;
    auto raw = client.readToEnd(&ended);
    EXPECT_TRUE(ended);  // not kept waiting for the bytes that are gone
    EXPECT_EQ(statusOf(raw), 200);
    EXPECT_NE(raw.find("Content-Length: 100000\r\n"), std::string::npos);
    EXPECT_LT(bodyOf(raw).size(), 100000u);
}

TEST_F(ServerFixture, BodiesInMemoryArriveWholeThroughAFullSocketFromOneSharedBuffer) {
    const std::string bytes = randomBytes(static_cast<size_t>(largestSendBuffer()) * 2 + 777);
    state.sharedBody = std::make_shared<const std::string>(bytes);
    // Several replies hand out the same buffer at once, on one connection and on two; a Range
    // cuts neither kind; HEAD sends no body.
    const std::string requests = "GET /shared HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n"
                                 "HEAD /shared HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "GET /data HTTP/1.1\r\nHost: x\r\nRange: bytes=5-\r\n\r\n"
                                 "GET /shared HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    RawSocket first(port, 4096), second(port, 4096);
    ASSERT_TRUE(first.connected() && second.connected());
    ASSERT_TRUE(first.sendAll(requests));
    ASSERT_TRUE(second.sendAll(requests));
    for (RawSocket* client : {&first, &second}) {
        bool ended = false;
        std::string rest = client->readToEnd(&ended);
        EXPECT_TRUE(ended);
        for (const bool withBody : {true, false, true, true}) {
            ASSERT_EQ(statusOf(rest), 200) << rest.substr(0, 200);
            EXPECT_NE(rest.find("Content-Length: " + std::to_string(bytes.size()) + "\r\n"), std::string::npos);
            const size_t start = rest.find("\r\n\r\n") + 4;
            const size_t length = withBody ? bytes.size() : 0;
            ASSERT_GE(rest.size(), start + length);
            EXPECT_TRUE(rest.compare(start, length, bytes, 0, length) == 0);
            rest = rest.substr(start + length);
        }
        EXPECT_EQ(rest, "");
    }
}
