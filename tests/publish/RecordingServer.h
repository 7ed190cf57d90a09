/*
 * Serves canned HTTP replies on the loopback address and records each request's target and
 * User-Agent in arrival order. The constructor binds to port zero so the system picks a free port,
 * which it reads back and exposes through url(). A background thread accepts one connection at a
 * time, reads up to the end of the headers, records the request, looks up the reply by target (404
 * when the target has no entry) and closes the connection. The recorded requests and the reply
 * table are shared with the test thread under one mutex. The destructor stops that loop and joins
 * the thread.
 */
#pragma once
// A small HTTP server on 127.0.0.1 that answers GET requests from a table of replies and records
// each request's target and User-Agent in arrival order. One connection at a time, each closed
// after its reply; a target missing from the table gets 404.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class RecordingServer {
public:
    // Reply to send for a target; the defaults give a 200 HTML reply with an empty body.
    struct Reply {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
    };
    // One recorded request; a field stays empty when the request line or header could not be
    // found.
    struct Seen {
        std::string target;
        std::string agent;
    };

    // sin_port is left at zero by the value-initialised address, so bind takes any free port; a
    // failed socket, bind or listen throws before the serving thread starts.
    explicit RecordingServer(std::map<std::string, Reply> replies = {}) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The serve loop checks stop_ after each poll, which waits at most 50 ms, so the join returns
    // soon after the current connection is done.
    ~RecordingServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // Replaces the table (a table that names the server's own address is set once it listens).
    void setReplies(std::map<std::string, Reply> replies) {
        std::lock_guard lock(mutex_);
        replies_ = std::move(replies);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy taken under the lock, so callers can read it while the server keeps
    // recording.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& s : seen()) out.push_back(s.target);
        return out;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads only until the blank line that ends the headers; any body is ignored, and a
            // closed or failed read ends the loop with whatever arrived.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // The target is the text between the first two spaces of the request line, e.g. "GET
            // /a HTTP/1.1" gives "/a".
            const auto firstSpace = request.find(' ');
            const auto secondSpace = request.find(' ', firstSpace + 1);
            Seen seen;
            if (firstSpace != std::string::npos && secondSpace != std::string::npos)
                seen.target = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            // Matches the header only in this exact case; 14 is the length of "\r\nUser-Agent: ",
            // so the value runs from there to the next line end.
            if (auto at = request.find("\r\nUser-Agent: "); at != std::string::npos) {
                at += 14;
                seen.agent = request.substr(at, request.find("\r\n", at) - at);
            }
            // The request is recorded before the lookup, so unmatched targets show in seen() too.
            Reply reply{404, "text/html", "not found"};
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(seen);
                if (auto it = replies_.find(seen.target); it != replies_.end()) reply = it->second;
            }
            // The reason phrase is a fixed placeholder, and Content-Length is the body size.
            const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " +
                                     reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            const std::string out = head + reply.body;
            // write may send only part of the buffer, so the loop resumes from the sent offset
            // until all is out or a write fails.
            for (size_t sent = 0; sent < out.size();) {
                const ssize_t n = ::write(client, out.data() + sent, out.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(client);
        }
    }

    std::map<std::string, Reply> replies_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

}  // namespace vantrel::test
