#pragma once
// A raw TCP client socket to 127.0.0.1 for tests that need control the ready-made clients do
// not give: a small receive buffer (so the server's sends fill the socket quickly) and reading
// only when the test says so. A 20-second receive time-out only guards against a hung test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace vantrel::test {

class RawSocket {
public:
    // `receiveBuffer` > 0 sets SO_RCVBUF before connecting (which fixes the window the peer sees).
    explicit RawSocket(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval guard{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSocket() { ::close(fd_); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return connected_; }

    bool sendAll(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads up to and including the first empty line (a response head); nothing when the
    // connection ends first.
    std::optional<std::string> readHead() {
        std::string head;
        char c;
        while (!head.ends_with("\r\n\r\n")) {
            if (::recv(fd_, &c, 1, 0) != 1) return std::nullopt;
            head.push_back(c);
        }
        return head;
    }

    // Reads until the peer ends the connection. `ended` tells an end from the guard's time-out.
    std::string readToEnd(bool* ended = nullptr) {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                bytes.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (ended) *ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return bytes;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The largest send buffer the system gives a TCP socket (the third field of tcp_wmem).
inline long largestSendBuffer() {
    std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
    long low = 0, initial = 0, largest = 0;
    in >> low >> initial >> largest;
    return largest > 0 ? largest : 4L * 1024 * 1024;
}

}  // namespace vantrel::test
