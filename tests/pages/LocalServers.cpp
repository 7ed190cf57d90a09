#include "LocalServers.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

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

namespace {

// A zero port in addr lets the kernel pick a free one, and getsockname then reads it back into
// *port.
int boundSocket(int* port) {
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

}  // namespace

StaticFileServer::StaticFileServer(const std::filesystem::path& folder) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes into the pipe so the banner can be read, and its stderr is
    // discarded.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    std::string dir = folder.string();
    // -u unbuffers stdout, so the banner reaches the pipe while the read below waits for it.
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
    // Reads one byte at a time up to the first newline, or until the pipe closes if the child
    // exits first.
    char ch;
    while (::read(pipeFds[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(pipeFds[0]);
    auto at = line.find(" port ");
    if (at == std::string::npos) {
        // The child is stopped here because a destructor does not run when its constructor throws.
        stop();
        throw std::runtime_error("python3 http.server did not start: " + line);
    }
    // 6 is the length of " port ", so atoi starts at the digits: "...port 12345 (http..." yields
    // 12345.
    port_ = std::atoi(line.c_str() + at + 6);
}

void StaticFileServer::stop() {
    // pid_ is -1 after a stop, so a second stop or the destructor does nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

StaticFileServer::~StaticFileServer() { stop(); }

SilentListener::SilentListener() {
    fd_ = boundSocket(&port_);
    ::listen(fd_, 16);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

int closedPort() {
    int port = 0;
    int fd = boundSocket(&port);
    ::close(fd);
    return port;
}

}  // namespace vantrel::testing
