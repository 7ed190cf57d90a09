#pragma once
// Local stand-in servers for tests: python3's static file server on a free port of 127.0.0.1,
// and a listener that accepts connections but never answers. Header only: the service and the
// preview tests share it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    // A value of -1 means there is no child to stop; stop() checks for pid_ <= 0.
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



namespace detail {

// The zero-initialized address leaves sin_port at 0, so the kernel picks a free port. A failed
// socket or bind throws, and the caller owns the returned descriptor.
inline int boundSocket(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a test socket");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace detail

inline StaticFileServer::StaticFileServer(const std::filesystem::path& folder) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except for the dup2 onto stdout, since dup2
    // clears the flag on the new descriptor.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The child's stderr goes to /dev/null, so only the banner on stdout reaches the pipe.
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    std::string dir = folder.string();
    // "-u" turns off buffering so the banner arrives at once, and port "0" lets the OS pick the
    // port.
    const char* argv[] = {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                          dir.c_str(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(devnull);
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start python3");
    }
    pid_ = pid;
    // "Serving HTTP on 127.0.0.1 port 12345 (http://127.0.0.1:12345/) ..."
    std::string line;
    char ch;
    while (::read(pipeFds[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(pipeFds[0]);
    auto at = line.find(" port ");
    // If the child died or printed something else, it is killed and reaped before the throw, so no
    // process is left behind.
    if (at == std::string::npos) {
        stop();
        throw std::runtime_error("python3 http.server did not start: " + line);
    }
    // The 6 is the length of " port ", and atoi stops at the space that follows; for example
    // "...127.0.0.1 port 12345 (http..." gives 12345.
    port_ = std::atoi(line.c_str() + at + 6);
}

inline void StaticFileServer::stop() {
    // Resetting pid_ below makes a second call do nothing, so the destructor is harmless after an
    // explicit stop().
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

inline StaticFileServer::~StaticFileServer() { stop(); }

inline SilentListener::SilentListener() {
    fd_ = detail::boundSocket(&port_);
    ::listen(fd_, 16);
}

inline SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

inline int closedPort() {
    int port = 0;
    // Once the socket is closed nothing listens on the port, so connecting to it is refused.
    int fd = detail::boundSocket(&port);
    ::close(fd);
    return port;
}

}  // namespace vantrel::testing
