// The client's own queue: requests run one at a time in the order asked, on one thread of the
// client's; destroying the client cancels the one in flight and answers the queued ones with
// "cancelled" on that same thread. The peer is a listening socket on 127.0.0.1 that accepts and
// never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Client.h"

using namespace vantrel;

namespace {

// A TCP listener that never answers; `accepted()` waits for a connection.
class SilentPeer {
public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPeer() {
        for (int c : connections_) ::close(c);
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void accepted() { connections_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> connections_;
};

}  // namespace

TEST(HttpClient, DestroyingCancelsTheRequestInFlightAndAnswersTheQueuedOnesOnItsThread) {
    SilentPeer peer;
    std::mutex mutex;
    std::vector<std::string> answers;  // path: error, in the order answered
    std::set<std::thread::id> threads;
    auto record = [&](std::string path) {
        return [&, path](http::ClientResponse r) {
            std::lock_guard lock(mutex);
            answers.push_back(path + ": " + (r.ok ? "answered" : r.error));
            threads.insert(std::this_thread::get_id());
        };
    };
    {
        http::Client client;
        EXPECT_FALSE(client.isBusy());
        http::ClientRequest first(peer.url("/first"));
        first.totalTimeout = std::chrono::minutes(5);  // only the cancel ends it
        client.getAsync(first, record("/first"));
        peer.accepted();  // the first request is in flight; the others wait behind it
        client.getAsync({peer.url("/second")}, record("/second"));
        client.getAsync({peer.url("/third")}, record("/third"));
        EXPECT_TRUE(client.isBusy());
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"/first: cancelled", "/second: cancelled", "/third: cancelled"}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}
