#pragma once
// Local stand-in servers for tests: python3's static file server on a free port of
// 127.0.0.1, and a listener that accepts connections but never answers.
#include <filesystem>
#include <string>

namespace vantrel::testing {

class StaticFileServer {
public:
    explicit StaticFileServer(const std::filesystem::path& folder);
    ~StaticFileServer();  // stops the server and waits for it
    StaticFileServer(const StaticFileServer&) = delete;
    StaticFileServer& operator=(const StaticFileServer&) = delete;
    int port() const { return port_; }
    void stop();

private:
    int pid_ = -1;
    int port_ = 0;
};

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (bound, then released).
int closedPort();

}  // namespace vantrel::testing
