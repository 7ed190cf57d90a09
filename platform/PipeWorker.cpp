/*
 * Starts a helper process joined by three pipes and talks to it over stdin and stdout. `start`
 * makes the pipes, then hands the fork to a keeper thread that lives for the whole life of the
 * child. The keeper reports the pid or an errno through a promise and then drains stderr into a
 * bounded tail. Afterwards it reaps the child and clears `alive`. The State is shared between the
 * object and the keeper, which reaches it through a raw pointer. The destructor ends the child
 * first, then joins the keeper.
 */
#include "platform/PipeWorker.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/ChildSetup.h"

namespace vantrel {
namespace {

constexpr size_t kKeptErrorBytes = 4096;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct PipeWorker::State {
    pid_t pid = -1;
    int toChild = -1;    // the child's standard input
    int fromChild = -1;  // the child's standard output
    std::string pending;  // bytes read past the last `read`
    std::atomic<bool> alive{false};
    std::thread keeper;
    mutable std::mutex errorMutex;
    std::string tail;

    // The order matters. Closing stdin gives the child end of input, and the group kill ends its
    // stderr. Only then can the keeper's read loop stop, so the join cannot hang.
    ~State() {
        closeFd(toChild);
        if (pid > 0) ::kill(-pid, SIGKILL);
        if (keeper.joinable()) keeper.join();
        closeFd(fromChild);
    }

    // The keeper thread: starts the child, reports the process id (or the errno of the start),
    // drains its standard error until it ends, then reaps it.
    // `inRead`, `outWrite`, `errRead` and `errWrite` are the keeper's to close.
    void keep(std::vector<std::string> argv, std::vector<std::string> environment, int inRead, int outWrite,
              int errRead, int errWrite, std::promise<std::pair<pid_t, int>> started) {
        int report[2];
        if (!childSetup::makePipe(report)) {
            const int failure = errno;
            for (int fd : {inRead, outWrite, errRead, errWrite}) ::close(fd);
            started.set_value({-1, failure});
            return;
        }
        // Both arrays are built before the fork, so the child does not allocate after it.
        std::vector<char*> args = childSetup::execArray(argv);
        std::vector<char*> envp = childSetup::execArray(environment);
        const pid_t parent = ::getpid();
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid_t child = ::fork();
        if (child == 0) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig)
                if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
            int failure = 0;
            if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) failure = errno;
            else if (::getppid() != parent) failure = ESRCH;
            else if (::dup2(inRead, STDIN_FILENO) < 0 || ::dup2(outWrite, STDOUT_FILENO) < 0 ||
                     ::dup2(errWrite, STDERR_FILENO) < 0)
                failure = errno;
            if (failure == 0) {
                // Every descriptor from 3 up is marked close-on-exec, and only the three standard
                // ones reach the program. If the syscall fails, a loop marks them one by one.
                if (::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
                    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::execve(argv[0].c_str(), args.data(), envp.data());
                failure = errno;
            }
            ssize_t ignored = ::write(report[1], &failure, sizeof failure);
            (void)ignored;
            ::_exit(127);
        }
        const int forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(inRead);
        ::close(outWrite);
        ::close(errWrite);
        ::close(report[1]);
        if (child < 0) {
            ::close(report[0]);
            ::close(errRead);
            started.set_value({-1, forkError});
            return;
        }
        // A successful `execve` closes the report pipe through close-on-exec, so the read gets 0
        // bytes. A full int that is not zero is the child's errno.
        int failure = 0;
        ssize_t n;
        do {
            n = ::read(report[0], &failure, sizeof failure);
        } while (n < 0 && errno == EINTR);
        ::close(report[0]);
        if (n == static_cast<ssize_t>(sizeof failure) && failure != 0) {
            int status;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(errRead);
            started.set_value({-1, failure});
            return;
        }
        ::setpgid(child, child);
        if (!childSetup::registerChild(child)) ::kill(-child, SIGKILL);  // quitting: it ends at once
        started.set_value({child, 0});

        // Only the last 4096 bytes are kept. For example, a tail of 4000 bytes with 200 more
        // appended becomes 4200, and its first 104 are erased.
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(errRead, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            std::lock_guard lock(errorMutex);
            tail.append(buffer, static_cast<size_t>(got));
            if (tail.size() > kKeptErrorBytes) tail.erase(0, tail.size() - kKeptErrorBytes);
        }
        ::close(errRead);
        ::kill(-child, SIGKILL);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        childSetup::unregisterChild(child);
        alive = false;
    }
};

PipeWorker::PipeWorker(std::shared_ptr<State> state) : state_(std::move(state)) {}

PipeWorker::~PipeWorker() = default;

std::unique_ptr<PipeWorker> PipeWorker::start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& environment, std::string& error) {
    if (argv.empty() || argv[0].empty()) {
        error = ": " + childSetup::errorText(ENOENT);
        return nullptr;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The pairs hold read/write ends. Stdin is 0/1, of which we keep 1; stdout is 2/3, of which we
    // keep 2; stderr is 4/5, which go to the keeper.
    int fds[6] = {-1, -1, -1, -1, -1, -1};
    if (!childSetup::makePipe(fds) || !childSetup::makePipe(fds + 2) || !childSetup::makePipe(fds + 4)) {
        error = argv[0] + ": " + childSetup::errorText(errno);
        for (int& fd : fds) closeFd(fd);
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->toChild = fds[1];
    state->fromChild = fds[2];
    std::promise<std::pair<pid_t, int>> started;
    auto result = started.get_future();
    State* raw = state.get();
    raw->keeper = std::thread([raw, argv, environment, fds, started = std::move(started)]() mutable {
        raw->keep(argv, environment, fds[0], fds[3], fds[4], fds[5], std::move(started));
    });
    // Blocks until the keeper reports. On failure, dropping `state` joins the keeper, which has
    // already returned.
    auto [pid, failure] = result.get();
    if (pid < 0) {
        error = argv[0] + ": " + childSetup::errorText(failure);
        return nullptr;
    }
    state->pid = pid;
    state->alive = true;
    return std::unique_ptr<PipeWorker>(new PipeWorker(std::move(state)));
}

bool PipeWorker::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(state_->toChild, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 or an error ends the write. A partial write loops for the rest.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PipeWorker::read(size_t count, std::string& into, Clock::time_point deadline) {
    State& s = *state_;
    // Bytes past `count` wait in `pending`. For example, with count 10 and 16 bytes read, 10 are
    // appended and 6 stay for the next call.
    while (s.pending.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{s.fromChild, POLLIN, 0};
        // Each wait lasts at most 60 s so the time fits poll's int. A time-out loops back and
        // checks the deadline again.
        int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return false;
        if (polled == 0) continue;
        char buffer[65536];
        ssize_t n = ::read(s.fromChild, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // At end of output, bytes already read stay in `pending`.
        if (n <= 0) return false;
        s.pending.append(buffer, static_cast<size_t>(n));
    }
    into.append(s.pending, 0, count);
    s.pending.erase(0, count);
    return true;
}

void PipeWorker::kill() {
    // A negative pid targets the child's whole process group.
    if (state_->pid > 0 && state_->alive) ::kill(-state_->pid, SIGKILL);
}

bool PipeWorker::alive() const { return state_->alive.load(); }

pid_t PipeWorker::pid() const { return state_->pid; }

std::string PipeWorker::errorTail() const {
    std::lock_guard lock(state_->errorMutex);
    std::string text = state_->tail;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace vantrel
