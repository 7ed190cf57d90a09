#include "platform/ChildSetup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::childSetup {

std::string errorText(int code) {
    char buffer[256];
    // GNU strerror_r: thread-safe, returns the text (maybe not in `buffer`).
    return ::strerror_r(code, buffer, sizeof buffer);
}

bool makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] <= STDERR_FILENO) {
            int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fds[i]);
            fds[i] = moved;
        }
    }
    if (fds[0] >= 0 && fds[1] >= 0) return true;
    const int error = errno;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
    errno = error;
    return false;
}

std::map<std::string, std::string> inheritedEnvironment() {
    std::map<std::string, std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view line(*entry);
        auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        env.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return env;
}

std::vector<std::string> environmentLines(std::map<std::string, std::string> environment,
                                          const std::map<std::string, std::string>& add,
                                          const std::vector<std::string>& remove) {
    for (const auto& [key, value] : add) environment[key] = value;
    for (const auto& key : remove) environment.erase(key);
    std::vector<std::string> lines;
    lines.reserve(environment.size());
    for (const auto& [key, value] : environment) lines.push_back(key + "=" + value);
    return lines;
}

std::vector<char*> execArray(const std::vector<std::string>& texts) {
    std::vector<char*> array;
    array.reserve(texts.size() + 1);
    for (const auto& text : texts) array.push_back(const_cast<char*>(text.c_str()));
    array.push_back(nullptr);
    return array;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace vantrel::childSetup
