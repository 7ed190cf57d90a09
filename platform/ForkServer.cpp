/*
 * Starts a long-lived server program on a keeper thread of its own and runs jobs through it.
 * `start` makes the control socket pair, lets the keeper fork and exec the server with one end as
 * descriptor 3, learns the pid through a promise, then waits for "ready" on the control socket.
 * `run` sends a job's four descriptors and one byte over the control socket, writes the request on
 * the job's stream socket, reads "pid N" and pumps the job through `childSetup` until an "exit" or
 * "signal" line arrives. The keeper clears `alive` once it has reaped the server, and the
 * process-wide pid set under `serversMutex` lets `quitAll` reach every server.
 */
#include "platform/ForkServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/Fd.h"
#include "platform/ChildSetup.h"

namespace vantrel {
namespace {

using childSetup::errorText;

// A close-on-exec descriptor above the standard ones and the control slot (3), so that the
// child's dup2 onto 0-3 always makes a fresh, inheritable copy.
int high(int fd) {
    // Descriptors outside 0-3 come back unchanged; one in 0-3, say 2, is duplicated to the lowest
    // free number from 4 and the original closed. A failed duplicate gives -1 with the original
    // still closed, so the caller's `open()` check fails.
    if (fd < 0 || fd > 3) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
    ::close(fd);
    return moved;
}

// Both ends are close-on-exec and above 3; false when either was not made or not moved, the `Fd`s
// owning whatever was.
bool socketPair(int type, Fd& one, Fd& two) {
    int fds[2];
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return false;
    one.reset(high(fds[0]));
    two.reset(high(fds[1]));
    return one.open() && two.open();
}

bool pipePair(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (!childSetup::makePipe(fds)) return false;
    readEnd.reset(high(fds[0]));
    writeEnd.reset(high(fds[1]));
    return readEnd.open() && writeEnd.open();
}

// `MSG_NOSIGNAL` turns a closed peer into an error instead of SIGPIPE; an interrupted send is
// retried, and a zero-byte send counts as failure so the loop cannot spin.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Servers that `quitAll` reaches, and whether the program is quitting.
std::mutex& serversMutex() {
    static std::mutex m;
    return m;
}
std::set<pid_t>& servers() {
    static std::set<pid_t> pids;
    return pids;
}
// Set by `quitAll` and never cleared, so every later `start` refuses with ECANCELED.
bool quitting = false;  // guarded by serversMutex()

// Only this many of the server's last standard-error bytes are kept for error messages.
constexpr size_t kKeptErrorBytes = 4096;

}  // namespace

struct ForkServer::State {
    pid_t pid = -1;
    Fd control;
    std::mutex sending;  // one control message at a time
    std::atomic<bool> alive{false};
    std::thread keeper;  // started the server and waits for it: the server's parent-death signal
    std::mutex errorMutex;
    std::string errorTail;  // the last bytes the server wrote on its standard error

    // The control socket is closed first so the server may end by itself; the group kill then
    // makes sure, and the join waits for the keeper, which reaps it. A pid of -1 (start failed)
    // skips the kill.
    ~State() {
        control.close();  // the server ends at the end of its control socket
        if (pid > 0) ::kill(-pid, SIGKILL);
        if (keeper.joinable()) keeper.join();
        std::lock_guard lock(serversMutex());
        servers().erase(pid);
    }

    // Trailing line breaks are dropped, so "boom\r\n" reads "boom".
    std::string serverError() {
        std::lock_guard lock(errorMutex);
        std::string text = errorTail;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    // The keeper thread: starts the server, reports the process id (or the errno of the start)
    // through `started`, then drains its standard error until it has ended and reaps it.
    void keep(std::vector<std::string> argv, std::vector<std::string> environment, Fd theirs,
              std::promise<std::pair<pid_t, int>> started) {
        // The report pipe carries the child's errno when it fails before exec; its write end is
        // close-on-exec, so a successful exec closes it and the parent reads zero bytes.
        Fd errRead, errWrite, reportRead, reportWrite;
        if (!pipePair(errRead, errWrite) || !pipePair(reportRead, reportWrite)) {
            started.set_value({-1, errno});
            return;
        }
        std::vector<char*> args = childSetup::execArray(argv);
        std::vector<char*> envp = childSetup::execArray(environment);
        // Taken before the fork so the child can tell whether this process died before its
        // parent-death signal was armed.
        const pid_t parent = ::getpid();
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid_t child = ::fork();
        if (child == 0) {
            // The child: system calls only until exec.
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig) {
                if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
            }
            int failure = 0;
            int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            // The child leads its own group so `kill(-pid)` reaches it; the parent-death signal
            // follows the forking thread, which is why the keeper lives as long as the server.
            if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) failure = errno;
            else if (::getppid() != parent) failure = ESRCH;
            else if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
                     ::dup2(errWrite.get(), STDERR_FILENO) < 0 || ::dup2(theirs.get(), 3) < 0)
                failure = errno;
            if (failure == 0) {
                // Everything from 4 up is marked close-on-exec so only 0-3 reach the server; the
                // loop is the fallback when `close_range` fails.
                if (::syscall(SYS_close_range, 4, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
                    for (int fd = 4; fd < 65536; ++fd)
                        if (fd != reportWrite.get()) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                }
                // The blocked mask survives execve, so it is cleared just before it.
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::execve(argv[0].c_str(), args.data(), envp.data());
                failure = errno;
            }
            // The errno goes to the report pipe; `_exit` skips this program's exit handlers in the
            // copied process.
            ssize_t ignored = ::write(reportWrite.get(), &failure, sizeof failure);
            (void)ignored;
            ::_exit(127);
        }
        // Saved at once, before the calls below can change errno.
        const int forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // The parent's copies of the child's ends are closed so the error pipe ends only when the
        // server's side closes and the report read sees end on exec.
        errWrite.close();
        reportWrite.close();
        theirs.close();
        if (child < 0) {
            started.set_value({-1, forkError});
            return;
        }
        int failure = 0;
        ssize_t n;
        do {
            n = ::read(reportRead.get(), &failure, sizeof failure);
        } while (n < 0 && errno == EINTR);
        // Only a full, non-zero errno means the child failed; zero bytes (exec closed the pipe)
        // count as started.
        if (n == static_cast<ssize_t>(sizeof failure) && failure != 0) {
            int status;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            started.set_value({-1, failure});
            return;
        }
        ::setpgid(child, child);
        started.set_value({child, 0});

        // Standard error is appended and trimmed: 4000 kept plus 200 new is 4200, so the first 104
        // bytes go.
        std::string bytes;
        while (childSetup::readSome(errRead.get(), bytes)) {
            std::lock_guard lock(errorMutex);
            errorTail += bytes;
            if (errorTail.size() > kKeptErrorBytes) errorTail.erase(0, errorTail.size() - kKeptErrorBytes);
            bytes.clear();
        }
        // The stream ends when the server does (or closes it): make sure, then reap.
        ::kill(-child, SIGKILL);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        alive = false;
    }
};

ForkServer::ForkServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

ForkServer::~ForkServer() = default;

std::shared_ptr<ForkServer> ForkServer::start(const std::vector<std::string>& argv, const ChildOptions& environment,
                                              std::chrono::milliseconds readyWithin, std::string& error) {
    // With no program name the message has none either: ": " and the ENOENT text.
    if (argv.empty() || argv[0].empty()) {
        error = ": " + errorText(ENOENT);
        return nullptr;
    }
    ::signal(SIGPIPE, SIG_IGN);
    auto state = std::make_shared<State>();
    Fd theirs;
    // Sequenced packets keep message boundaries: "ready" and each job's byte with its descriptors
    // arrive whole.
    if (!socketPair(SOCK_SEQPACKET, state->control, theirs)) {
        error = argv[0] + ": " + errorText(errno);
        return nullptr;
    }
    std::vector<std::string> lines = childSetup::environmentLines(
        environment.inheritEnvironment ? childSetup::inheritedEnvironment() : environment.environment,
        environment.addEnvironment, environment.removeEnvironment);

    std::promise<std::pair<pid_t, int>> started;
    auto result = started.get_future();
    {
        // The lock is held across the thread start and the wait, so `quitAll` either is seen here
        // or finds the new pid in the set.
        std::lock_guard lock(serversMutex());
        if (quitting) {
            error = argv[0] + ": " + errorText(ECANCELED);
            return nullptr;
        }
        // A raw pointer suffices: the state's destructor joins the keeper before the state goes.
        State* raw = state.get();
        raw->keeper = std::thread([raw, argv, lines = std::move(lines), fd = theirs.release(),
                                   started = std::move(started)]() mutable {
            raw->keep(argv, std::move(lines), Fd(fd), std::move(started));
        });
        // Blocks until the keeper reports; every path in `keep` sets the promise once.
        auto [pid, failure] = result.get();
        if (pid < 0) {
            error = argv[0] + ": " + errorText(failure);
            return nullptr;  // the keeper has returned; the state's destructor joins it
        }
        state->pid = pid;
        state->alive = true;
        servers().insert(pid);
    }

    // Ready, or gone, or too slow.
    pollfd ready{state->control.get(), POLLIN, 0};
    int polled;
    do {
        polled = ::poll(&ready, 1, static_cast<int>(readyWithin.count()));
    } while (polled < 0 && errno == EINTR);
    char word[16] = {};
    // Anything but exactly the five bytes "ready", including a closed socket or an expired poll,
    // counts as not ready.
    ssize_t n = polled > 0 ? ::recv(state->control.get(), word, sizeof word - 1, 0) : -1;
    if (n != 5 || std::string_view(word, 5) != "ready") {
        ::kill(-state->pid, SIGKILL);
        if (state->keeper.joinable()) state->keeper.join();
        {
            std::lock_guard lock(serversMutex());
            servers().erase(state->pid);
        }
        state->pid = -1;  // reaped: its number may be another process's now
        std::string said = state->serverError();
        // With readyWithin 2000 and a silent server the error reads "<argv0>: not ready within
        // 2000 ms"; otherwise the server's last output, or a fixed text when it wrote none.
        error = argv[0] + ": " + (polled == 0 ? "not ready within " + std::to_string(readyWithin.count()) + " ms"
                                              : said.empty() ? std::string("ended before it was ready") : said);
        return nullptr;
    }
    return std::shared_ptr<ForkServer>(new ForkServer(std::move(state)));
}

bool ForkServer::alive() const { return state_->alive.load(); }

pid_t ForkServer::pid() const { return state_->pid; }

void ForkServer::quitAll() {
    std::lock_guard lock(serversMutex());
    quitting = true;
    for (pid_t pid : servers()) ::kill(-pid, SIGKILL);
}

std::optional<ChildResult> ForkServer::run(const std::vector<std::string>& request, const ChildOptions& options,
                                           JobProcess process) {
    State& s = *state_;
    if (!s.alive) return std::nullopt;
    if (!options.workingDirectory.empty()) {
        std::error_code ec;
        // A working folder that is not one is refused here, before anything is sent.
        if (!std::filesystem::is_directory(options.workingDirectory, ec)) return std::nullopt;
    }
    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite, ours, theirs;
    if (!pipePair(outRead, outWrite) || !pipePair(errRead, errWrite) || !socketPair(SOCK_STREAM, ours, theirs))
        return std::nullopt;
    if (options.input) {
        if (!pipePair(inRead, inWrite)) return std::nullopt;
    } else {
        // Without input the job reads /dev/null, moved above 3 like the pipes.
        inRead.reset(high(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
        if (!inRead.open()) return std::nullopt;
    }

    // The descriptors go first, the request after: the server reads it to its end.
    {
        // The order stdin, stdout, stderr, job socket is what the server's side expects; the
        // single byte picks fresh ('n') or any idle ('j') process.
        int fds[4] = {inRead.get(), outWrite.get(), errWrite.get(), theirs.get()};
        char byte = process == JobProcess::anyIdle ? 'j' : 'n';
        iovec part{&byte, 1};
        // Aligned for `cmsghdr` and sized for exactly four descriptors.
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof fds)] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(header), fds, sizeof fds);
        std::lock_guard lock(s.sending);
        ssize_t sent;
        do {
            sent = ::sendmsg(s.control.get(), &message, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        // Anything but the one byte sent marks the server gone.
        if (sent != 1) {
            s.alive = false;
            return std::nullopt;
        }
    }
    // Our copies of the job's ends are closed so its output pipes reach end when the job closes
    // them.
    inRead.close();
    outWrite.close();
    errWrite.close();
    theirs.close();

    // The job's folder is ours now when none is given, as a child started now would have it.
    std::error_code ec;
    // If the current folder cannot be read, `ec` is set and the field is empty, which keeps the
    // server's folder.
    std::string fields = options.workingDirectory.empty() ? std::filesystem::current_path(ec).string()
                                                          : options.workingDirectory.string();
    fields += '\0';
    const std::vector<std::string> environment = childSetup::environmentLines(
        options.inheritEnvironment ? childSetup::inheritedEnvironment() : options.environment,
        options.addEnvironment, options.removeEnvironment);
    // The count lets the server tell environment from request: two lines give "2\0A=1\0B=2\0" then
    // the request fields.
    fields += std::to_string(environment.size());
    fields += '\0';
    for (const auto& line : environment) {
        fields += line;
        fields += '\0';
    }
    for (const auto& field : request) {
        fields += field;
        fields += '\0';
    }
    // Shutting down writing marks the request's end, which the server reads up to.
    if (!writeAll(ours.get(), fields) || ::shutdown(ours.get(), SHUT_WR) != 0) {
        s.alive = false;
        return std::nullopt;
    }

    // "pid N\n", or the server's refusal or end: then nothing has run. A server that does not
    // answer within the job's own limit (or a minute) is taken for hung and ended, and the job
    // with it.
    std::string reports;
    const auto answerBy = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::minutes(1));
    while (reports.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerBy - std::chrono::steady_clock::now());
        pollfd answer{ours.get(), POLLIN, 0};
        // Once the deadline passes the poll is skipped and counts as a time-out.
        int polled = left.count() > 0 ? ::poll(&answer, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0 || !childSetup::readSome(ours.get(), reports)) {
            // A silent server is taken for hung and its group killed; a closed socket only marks
            // it dead.
            if (polled == 0) ::kill(-s.pid, SIGKILL);
            s.alive = false;
            return std::nullopt;
        }
    }
    const size_t firstEnd = reports.find('\n');
    const std::string first = reports.substr(0, firstEnd);
    reports.erase(0, firstEnd + 1);
    // "error TEXT" or any other first line returns nothing with the server still alive; "pid 0" or
    // unparsable digits likewise.
    if (first.rfind("pid ", 0) != 0) return std::nullopt;
    const pid_t pid = static_cast<pid_t>(std::atoi(first.c_str() + 4));
    if (pid <= 0) return std::nullopt;

    ChildResult result;
    result.started = true;
    // Registration fails only when quitting; the job is still pumped and reaped below.
    if (!childSetup::registerChild(pid)) ::kill(-pid, SIGKILL);  // quitting: it ends at once

    // With the pid line removed, a further complete line is the job's ending.
    auto ended = [&] { return reports.find('\n') != std::string::npos; };
    bool reportsOpen = true;
    const auto deadline = options.timeout
        ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
        : std::nullopt;
    childSetup::JobStreams streams{outRead.release(), errRead.release(), inWrite.release(),
                                   options.input ? &*options.input : nullptr};
    // The pump also watches the job socket while it is open and the ending has not come, appending
    // reports as they arrive.
    childSetup::pumpJob(streams, pid, deadline, options.memoryLimit, result,
                        {ours.get(), [&] { return reportsOpen && !ended(); },
                         [&] {
                             if (!childSetup::readSome(ours.get(), reports)) reportsOpen = false;
                         }});

    childSetup::unregisterChild(pid);
    while (reportsOpen && !ended()) reportsOpen = childSetup::readSome(ours.get(), reports);
    const std::string ending = ended() ? reports.substr(0, reports.find('\n')) : std::string();
    // "exit 3" gives exit status 3, "signal 9" signal 9.
    if (ending.rfind("exit ", 0) == 0) {
        result.exitStatus = std::atoi(ending.c_str() + 5);
    } else if (ending.rfind("signal ", 0) == 0) {
        result.signal = std::atoi(ending.c_str() + 7);
    } else {
        // The server ended under the job, which died with it (parent-death signal).
        s.alive = false;
        result.signal = SIGKILL;
    }
    return result;
}

}  // namespace vantrel
