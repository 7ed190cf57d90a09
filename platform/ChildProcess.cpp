#include "platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel {
namespace {

std::string errorText(int code) {
    char buffer[256];
    // GNU strerror_r: thread-safe, returns the text (maybe not in `buffer`).
    return ::strerror_r(code, buffer, sizeof buffer);
}

void ignoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Children that a `run` is waiting for, by process id (= process group id).
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::set<pid_t>& registry() {
    static std::set<pid_t> pids;
    return pids;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset(int fd) { close(); fd_ = fd; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A pipe whose both ends are close-on-exec and never one of the standard descriptors (so that
// the dup2 onto 0, 1 or 2 in the child always makes a fresh, inheritable copy).
bool makePipe(Fd& readEnd, Fd& writeEnd, int& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    for (int& fd : fds) {
        if (fd <= STDERR_FILENO) {
            int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fd);
            fd = moved;
        }
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    if (!readEnd.open() || !writeEnd.open()) {
        error = errno;
        return false;
    }
    return true;
}

std::vector<std::string> buildEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> env;
    if (options.inheritEnvironment) {
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view line(*entry);
            auto eq = line.find('=');
            if (eq == std::string_view::npos || eq == 0) continue;
            env.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        }
    } else {
        env = options.environment;
    }
    for (const auto& [key, value] : options.addEnvironment) env[key] = value;
    for (const auto& key : options.removeEnvironment) env.erase(key);
    std::vector<std::string> lines;
    lines.reserve(env.size());
    for (const auto& [key, value] : env) lines.push_back(key + "=" + value);
    return lines;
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

// One read per readiness: the descriptor is blocking, so a second read could wait on a child
// that is itself waiting for its standard input.
void readSome(Fd& fd, std::string& into) {
    char buffer[65536];
    ssize_t n;
    do {
        n = ::read(fd.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    else fd.close();  // end of stream, or an error that ends it
}

}  // namespace

ChildResult ChildProcess::run(const std::vector<std::string>& argv, const ChildOptions& options) {
    ignoreSigpipeOnce();
    ChildResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ": " + errorText(ENOENT);
        return result;
    }
    const std::string& program = argv[0];
    if (!options.workingDirectory.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.workingDirectory, ec)) {
            result.error = options.workingDirectory.string() + ": " + errorText(ec ? ec.value() : ENOTDIR);
            return result;
        }
    }

    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
    int pipeError = 0;
    if (!makePipe(outRead, outWrite, pipeError) || !makePipe(errRead, errWrite, pipeError) ||
        (options.input && !makePipe(inRead, inWrite, pipeError))) {
        result.error = program + ": " + errorText(pipeError);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input) {
        posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // Descriptors that other code opened without close-on-exec must not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envLines = buildEnvironment(options);
    std::vector<char*> envp;
    for (auto& line : envLines) envp.push_back(line.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc;
    {
        // Spawn and register under one lock so that `killAll` never misses a fresh child.
        std::lock_guard lock(registryMutex());
        const bool search = program.find('/') == std::string::npos;
        rc = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), envp.data())
                    : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), envp.data());
        if (rc == 0) registry().insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        result.error = program + ": " + errorText(rc);
        return result;
    }
    result.started = true;

    // The child holds its own copies now.
    outWrite.close();
    errWrite.close();
    inRead.close();
    Fd pidfd(openPidfd(pid));
    size_t inputOffset = 0;
    if (inWrite.open()) {
        ::fcntl(inWrite.get(), F_SETFL, ::fcntl(inWrite.get(), F_GETFL) | O_NONBLOCK);
        if (options.input->empty()) inWrite.close();
    }
    bool exited = !pidfd.open();  // without a pidfd the exit is waited for after the drains
    const auto deadline = options.timeout
        ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
        : std::nullopt;

    while (outRead.open() || errRead.open() || inWrite.open() || !exited) {
        pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1;
        if (outRead.open()) { outIndex = count; fds[count++] = {outRead.get(), POLLIN, 0}; }
        if (errRead.open()) { errIndex = count; fds[count++] = {errRead.get(), POLLIN, 0}; }
        if (inWrite.open()) { inIndex = count; fds[count++] = {inWrite.get(), POLLOUT, 0}; }
        if (!exited) { pidIndex = count; fds[count++] = {pidfd.get(), POLLIN, 0}; }

        int wait = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                ::kill(-pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, 60000));
        }
        int ready = ::poll(fds, static_cast<nfds_t>(count), wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (outIndex >= 0 && fds[outIndex].revents) readSome(outRead, result.out);
        if (errIndex >= 0 && fds[errIndex].revents) readSome(errRead, result.err);
        if (inIndex >= 0 && fds[inIndex].revents) {
            if (fds[inIndex].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                inWrite.close();  // the reader is gone: stop writing, keep draining
            } else {
                const std::string& input = *options.input;
                ssize_t n = ::write(inWrite.get(), input.data() + inputOffset, input.size() - inputOffset);
                if (n > 0) inputOffset += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) inWrite.close();  // EPIPE and kin
                if (inputOffset >= input.size()) inWrite.close();
            }
        }
        if (pidIndex >= 0 && fds[pidIndex].revents) exited = true;
    }

    outRead.close();
    errRead.close();
    inWrite.close();
    {
        std::lock_guard lock(registryMutex());
        registry().erase(pid);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) {
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    return result;
}

void ChildProcess::killAll() {
    std::lock_guard lock(registryMutex());
    for (pid_t pid : registry()) ::kill(-pid, SIGKILL);
}

size_t ChildProcess::running() {
    std::lock_guard lock(registryMutex());
    return registry().size();
}

}  // namespace vantrel
