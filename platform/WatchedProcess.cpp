/*
 * Spawns a program in its own process group with piped standard input and standard error, plus a
 * watcher thread that forwards stderr chunks and the exit status through MainQueue. The
 * constructor learns through a report pipe whether setup or exec failed, and throws if so;
 * otherwise it hands the pipes and a pidfd to State and starts the watcher. State's mutex guards
 * exited and status for the wait methods and terminate. The destructor signals the group if needed
 * and joins the watcher.
 */
#include "platform/WatchedProcess.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/ChildSetup.h"
#include "platform/MainQueue.h"

namespace vantrel {
namespace {

using childSetup::errorText;
using childSetup::makePipe;
using childSetup::openPidfd;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct WatchedProcess::State {
    pid_t pid = -1;
    // Stays -1 when no pidfd can be opened; watch then polls waitid instead.
    int pidfd = -1;
    int errRead = -1;
    int inWrite = -1;
    std::atomic<bool> watching{true};
    ErrorChunk onError;
    Exit onExit;

    mutable std::mutex mutex;
    std::condition_variable exitedChanged;
    bool exited = false;
    int status = 0;
    std::thread watcher;

    ~State() {
        closeFd(pidfd);
        closeFd(errRead);
        closeFd(inWrite);
    }

    void postChunk(const std::weak_ptr<State>& self, std::string bytes) {
        // watching is checked when posting and again when the post runs, since stopWatching may
        // come in between. A State already freed drops the chunk.
        if (bytes.empty() || !watching.load()) return;
        MainQueue::post([self, bytes = std::move(bytes)] {
            auto state = self.lock();
            if (!state || !state->watching.load() || !state->onError) return;
            ErrorChunk call = state->onError;
            call(bytes);
        });
    }

    // The watcher thread: stderr chunks until the exit, then the rest without blocking.
    void watch(std::weak_ptr<State> self) {
        bool streamOpen = errRead >= 0;
        bool ended = false;
        char buffer[65536];
        while (!ended) {
            pollfd fds[2];
            int count = 0;
            int errIndex = -1;
            if (streamOpen) {
                errIndex = count;
                fds[count++] = {errRead, POLLIN, 0};
            }
            int pidIndex = count;
            if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
            // Without a pidfd the exit is polled for every 100 ms.
            int ready = ::poll(fds, static_cast<nfds_t>(count), pidfd >= 0 ? -1 : 100);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (errIndex >= 0 && fds[errIndex].revents) {
                ssize_t n;
                do {
                    n = ::read(errRead, buffer, sizeof buffer);
                } while (n < 0 && errno == EINTR);
                if (n > 0) postChunk(self, std::string(buffer, static_cast<size_t>(n)));
                else streamOpen = false;
            }
            if (pidfd >= 0) {
                if (fds[pidIndex].revents) ended = true;
            } else {
                siginfo_t info{};
                // WNOWAIT leaves the child unreaped, so the waitpid below still collects its
                // status.
                if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    ended = true;
            }
        }
        // The leader is a zombie until reaped below, so its group id is still its own: whatever
        // the group still holds (a grandchild) goes with it.
        ::kill(-pid, SIGKILL);
        // What is left, unblocked: a grandchild that keeps the stream open cannot hold the end.
        if (streamOpen) {
            ::fcntl(errRead, F_SETFL, ::fcntl(errRead, F_GETFL) | O_NONBLOCK);
            // The remaining bytes go out as one chunk; EAGAIN on an empty pipe, or end of file,
            // ends the loop.
            std::string rest;
            for (;;) {
                ssize_t n = ::read(errRead, buffer, sizeof buffer);
                if (n > 0) {
                    rest.append(buffer, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            postChunk(self, std::move(rest));
        }
        int waitStatus = 0;
        pid_t waited;
        do {
            waited = ::waitpid(pid, &waitStatus, 0);
        } while (waited < 0 && errno == EINTR);
        {
            std::lock_guard lock(mutex);
            // exited and status are set under the mutex after the child is reaped, and only then
            // are waiters woken.
            exited = true;
            status = waitStatus;
        }
        exitedChanged.notify_all();
        // The exit is posted whatever watching says, so stopWatching silences only the stderr
        // chunks.
        MainQueue::post([self, waitStatus] {
            auto state = self.lock();
            if (!state || !state->onExit) return;
            Exit call = state->onExit;
            call(waitStatus);
        });
    }
};

WatchedProcess::WatchedProcess(const std::vector<std::string>& argv, const WatchedOptions& options,
                               ErrorChunk onError, Exit onExit)
    : state_(std::make_shared<State>()) {
    if (argv.empty() || argv[0].empty()) throw std::runtime_error(": " + errorText(ENOENT));
    ::signal(SIGPIPE, SIG_IGN);  // a child that goes away must not end this program
    state_->onError = std::move(onError);
    state_->onExit = std::move(onExit);

    // in becomes the child's standard input and err its standard error; report carries the errno
    // of a failed setup or exec back to the parent.
    int in[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* fd : {&in[0], &in[1], &err[0], &err[1], &report[0], &report[1]}) closeFd(*fd);
    };
    if (!makePipe(in) || !makePipe(err) || !makePipe(report)) {
        int e = errno;
        closeAll();
        throw std::runtime_error(argv[0] + ": " + errorText(e));
    }

    // The argument and environment arrays are built before fork, so the child needs no allocation.
    std::vector<char*> args = childSetup::execArray(argv);
    const std::vector<std::string> lines =
        childSetup::environmentLines(childSetup::inheritedEnvironment(), options.addEnvironment);
    std::vector<char*> envp = childSetup::execArray(lines);
    // Compared with getppid after PR_SET_PDEATHSIG, because a parent that died before the prctl
    // would never send the death signal.
    const pid_t parent = ::getpid();

    // No handler of this program may run in the child before exec.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child: system calls only until exec.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        // Handlers are reset to their defaults; SIGKILL and SIGSTOP cannot be changed and are
        // passed over.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
        }
        int failure = 0;
        // setpgid(0, 0) makes the child lead its own group, so kill(-pid) also reaches its
        // children.
        if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) failure = errno;
        else if (::getppid() != parent) failure = ESRCH;  // the spawner is already gone
        else if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) failure = errno;
        if (failure == 0) {
            // Descriptors opened elsewhere without close-on-exec stay here too.
            if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
                // Used when close_range fails: marks each descriptor up to 65535, except the
                // report end, one at a time.
                for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd)
                    if (fd != report[1]) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            // The blocked mask survives exec, so it is emptied for the new program.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0].c_str(), args.data(), envp.data());
            failure = errno;
        }
        // Reached only when setup or exec failed. _exit skips this program's exit handlers in the
        // copied process.
        ssize_t ignored = ::write(report[1], &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    closeFd(in[0]);
    closeFd(err[1]);
    // The parent's copy of the report write end is closed, so the read below ends once the child's
    // copy is closed by exec or _exit.
    closeFd(report[1]);
    if (pid < 0) {
        closeAll();
        throw std::runtime_error(argv[0] + ": " + errorText(forkError));
    }
    int failure = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    closeFd(report[0]);
    // A full errno means setup or exec failed; zero bytes mean exec succeeded.
    if (n == static_cast<ssize_t>(sizeof failure) && failure != 0) {
        int status;
        // The failed child is reaped before throwing, leaving no zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        closeAll();
        throw std::runtime_error(argv[0] + ": " + errorText(failure));
    }
    ::setpgid(pid, pid);  // already so in the child; no race with an early `terminate`
    state_->pid = pid;
    state_->pidfd = openPidfd(pid);
    state_->errRead = err[0];
    state_->inWrite = in[1];
    err[0] = in[1] = -1;
    std::weak_ptr<State> weak = state_;
    // The raw pointer stays valid in the thread because the destructor joins the watcher before
    // state_ is released.
    State* raw = state_.get();
    raw->watcher = std::thread([raw, weak] { raw->watch(weak); });
}

WatchedProcess::~WatchedProcess() {
    State& s = *state_;
    // Cleared first, so no further stderr chunk is posted while shutting down.
    s.watching = false;
    closeFd(s.inWrite);  // end of file on the child's standard input
    {
        std::unique_lock lock(s.mutex);
        if (!s.exited) {
            ::kill(-s.pid, SIGTERM);
            // The group gets SIGTERM, then SIGKILL if the exit is not recorded within kKillAfter.
            // The wait releases the mutex so the watcher can record the exit.
            if (!s.exitedChanged.wait_for(lock, kKillAfter, [&] { return s.exited; })) ::kill(-s.pid, SIGKILL);
        }
    }
    if (s.watcher.joinable()) s.watcher.join();
}

pid_t WatchedProcess::pid() const { return state_->pid; }

bool WatchedProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return !state_->exited;
}

void WatchedProcess::terminate(int signal) {
    std::lock_guard lock(state_->mutex);
    // Signals the whole group, and only while the exit is not yet recorded.
    if (!state_->exited) ::kill(-state_->pid, signal);
}

void WatchedProcess::stopWatching() { state_->watching = false; }

void WatchedProcess::waitUntilExit() {
    std::unique_lock lock(state_->mutex);
    state_->exitedChanged.wait(lock, [&] { return state_->exited; });
}

bool WatchedProcess::waitForExit(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->exitedChanged.wait_for(lock, limit, [&] { return state_->exited; });
}

}  // namespace vantrel
