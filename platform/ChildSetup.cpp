/*
 * Low-level helpers for starting and running child processes. They make pipes whose ends sit above
 * the standard descriptors, build environments and exec arrays, open pidfds, and run pumpJob.
 * pumpJob is one poll loop that drains standard output and error, writes the input bytes and
 * watches an optional exit descriptor. It enforces the deadline and memory limit by killing the
 * child's process group. It closes every stream descriptor it was given, and reaping is left to
 * the caller.
 */
#include "platform/ChildSetup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ChildProcess.h"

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
        // An end numbered 0 to 2 would collide with the child's standard descriptors, which are
        // set from these ends with dup3. Such an end moves to the lowest free number above 2,
        // keeping close-on-exec.
        if (fds[i] <= STDERR_FILENO) {
            int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fds[i]);
            fds[i] = moved;
        }
    }
    // A failed move left -1 in that slot.
    if (fds[0] >= 0 && fds[1] >= 0) return true;
    // The close calls below could overwrite errno, so it is saved first.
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
        // Entries without "=" or with an empty name are skipped. For a duplicate name, emplace
        // keeps the first one.
        if (eq == std::string_view::npos || eq == 0) continue;
        env.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return env;
}

std::vector<std::string> environmentLines(std::map<std::string, std::string> environment,
                                          const std::map<std::string, std::string>& add,
                                          const std::vector<std::string>& remove) {
    // Removals come after additions, so a key named in both is removed. Lines come out sorted by
    // name.
    for (const auto& [key, value] : add) environment[key] = value;
    for (const auto& key : remove) environment.erase(key);
    std::vector<std::string> lines;
    lines.reserve(environment.size());
    for (const auto& [key, value] : environment) lines.push_back(key + "=" + value);
    return lines;
}

// The pointers point into `texts`, which must outlive the array and stay unchanged. The final null
// ends the list that exec expects.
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
    // Without the call, the caller falls back to waiting after the streams end.
    return -1;
#endif
}

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The stream closes at its end, or on an error that ends it.
void readOrClose(int& fd, std::string& into) {
    if (!readSome(fd, into)) closeFd(fd);
}

}  // namespace

// EINTR is retried. False means end of stream or an error, and both close the stream in
// readOrClose.
bool readSome(int fd, std::string& into) {
    char buffer[65536];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    return n > 0;
}

size_t residentBytes(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A process that is gone or unreadable reads as 0 bytes, so it never exceeds a limit.
    if (fd < 0) return 0;
    char text[128];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // "size resident shared text lib data dirty", in pages.
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
    static const long page = ::sysconf(_SC_PAGESIZE);
    // For example, 2500 resident pages times 4096 bytes gives 10,240,000.
    return static_cast<size_t>(resident) * static_cast<size_t>(page > 0 ? page : 4096);
}

void pumpJob(JobStreams& streams, pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline,
             std::optional<size_t> memoryLimit, ChildResult& result, const JobWatch& watch) {
    int& out = streams.out;
    int& err = streams.err;
    int& in = streams.in;
    size_t inputOffset = 0;
    if (in >= 0) {
        ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
        if (!streams.input || streams.input->empty()) closeFd(in);
    }
    // The exit descriptor is polled only while the caller's predicate says the exit is still
    // unseen.
    auto wanted = [&] { return watch.fd >= 0 && watch.wanted && watch.wanted(); };
    while (out >= 0 || err >= 0 || in >= 0 || wanted()) {
        pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, watchIndex = -1;
        if (out >= 0) { outIndex = count; fds[count++] = {out, POLLIN, 0}; }
        if (err >= 0) { errIndex = count; fds[count++] = {err, POLLIN, 0}; }
        if (in >= 0) { inIndex = count; fds[count++] = {in, POLLOUT, 0}; }
        if (wanted()) { watchIndex = count; fds[count++] = {watch.fd, POLLIN, 0}; }

        int wait = 60000;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                ::kill(-pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            // With 250 ms left, the wait is 250 ms instead of 60000.
            wait = static_cast<int>(std::min<long long>(left, wait));
        }
        if (memoryLimit) {
            if (residentBytes(pid) > *memoryLimit) {
                ::kill(-pid, SIGKILL);
                result.memoryExceeded = true;
                break;
            }
            // While a limit is set, memory is checked at least once per kMemoryLookEvery.
            wait = std::min(wait, static_cast<int>(kMemoryLookEvery.count()));
        }
        int ready = ::poll(fds, static_cast<nfds_t>(count), wait);
        if (ready < 0) {
            // Any other poll failure ends the pumping.
            if (errno == EINTR) continue;
            break;
        }
        // Readiness includes POLLHUP, and the read then returns 0, which closes the stream.
        if (outIndex >= 0 && fds[outIndex].revents) readOrClose(out, result.out);
        if (errIndex >= 0 && fds[errIndex].revents) readOrClose(err, result.err);
        if (inIndex >= 0 && fds[inIndex].revents) {
            if (fds[inIndex].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                closeFd(in);  // the reader is gone: stop writing, keep draining
            } else {
                const std::string& input = *streams.input;
                ssize_t n = ::write(in, input.data() + inputOffset, input.size() - inputOffset);
                if (n > 0) inputOffset += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) closeFd(in);  // EPIPE and kin
                // Closing after the last byte lets the child see end of input.
                if (in >= 0 && inputOffset >= input.size()) closeFd(in);
            }
        }
        if (watchIndex >= 0 && fds[watchIndex].revents) watch.ready();
    }
    // This matters after a time-out or memory kill, when the loop broke with streams still open.
    closeFd(out);
    closeFd(err);
    closeFd(in);
}

}  // namespace vantrel::childSetup
