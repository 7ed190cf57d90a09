#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Fd.h"
#include "platform/ChildSetup.h"
#include "platform/ForkServer.h"

namespace vantrel {
namespace {

using childSetup::errorText;
using childSetup::openPidfd;

void ignoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Children that a `run` is waiting for, by process id (= process group id), once per run (a fork
// server's process may serve runs one after the other, and the next can begin before the last
// has let its process go), and whether the program is quitting (then nothing new is started).
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::multiset<pid_t>& registry() {
    static std::multiset<pid_t> pids;
    return pids;
}
bool quitting = false;  // guarded by registryMutex()
void forget(pid_t pid) {  // one run's entry
    auto at = registry().find(pid);
    if (at != registry().end()) registry().erase(at);
}

bool makePipe(Fd& readEnd, Fd& writeEnd, int& error) {
    int fds[2];
    if (!childSetup::makePipe(fds)) {
        error = errno;
        return false;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

std::vector<std::string> buildEnvironment(const ChildOptions& options) {
    return childSetup::environmentLines(
        options.inheritEnvironment ? childSetup::inheritedEnvironment() : options.environment,
        options.addEnvironment, options.removeEnvironment);
}

// ---- Starting a child --------------------------------------------------------------------
//
// The child is made with clone(CLONE_VM | CLONE_VFORK), the way the C library's posix_spawn
// makes it, so that it can ask for PR_SET_PDEATHSIG before it runs the program: the child is
// killed when the thread that started it ends, and that thread waits in `run` until the child
// has been reaped, so in effect the child dies with this program, even with a SIGKILL. The
// parent's thread is suspended until the program runs or the start fails.
//
// Between clone and exec the child shares this process's memory: it runs only the code below,
// makes raw system calls, touches nothing but its own stack and `SpawnPlan::failure`, and is not
// instrumented by the sanitizers (their run-time state belongs to the parent's thread).

// Everything the child needs, made ready by the parent.
struct SpawnPlan {
    const char* const* candidates = nullptr;  // launch paths to try in order (a PATH search)
    size_t candidateCount = 0;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int input = -1;   // becomes standard input; -1: /dev/null
    int output = -1;  // becomes standard output
    int error = -1;   // becomes standard error
    const char* workingDirectory = nullptr;
    pid_t parent = 0;
    int descriptorLimit = 1024;  // for closing descriptors where close_range is missing
    // Written by the child: the errno of the step that failed, 0 when the program runs.
    int failure = 0;
};

// The kernel's struct sigaction where it is known; elsewhere the handlers are left to exec,
// which resets them too (the window before it is tiny).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kResetHandlers = true;
#else
constexpr bool kResetHandlers = false;
#endif
constexpr long kSigsetBytes = 8;
constexpr int kSignals = 64;

#define VANTREL_CHILD_CODE __attribute__((no_sanitize("address"), no_sanitize("undefined"), noinline))

VANTREL_CHILD_CODE int startChild(void* argument) {
    SpawnPlan& plan = *static_cast<SpawnPlan*>(argument);
    long failed = 0;
    bool sawAccessDenied = false;

    // Handlers of this program would run on the child's borrowed stack: back to the default.
    // SIGPIPE, which this program ignores, is the default again for the child.
    for (int sig = 1; kResetHandlers && sig <= kSignals; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        if (sig != SIGPIPE) {
            KernelSigaction current;
            current.handler = SIG_DFL;
            if (::syscall(SYS_rt_sigaction, sig, nullptr, &current, kSigsetBytes) != 0) continue;
            if (current.handler == SIG_DFL || current.handler == SIG_IGN) continue;
        }
        KernelSigaction standard;
        standard.handler = SIG_DFL;
        standard.flags = 0;
        standard.restorer = nullptr;
        standard.mask = 0;
        ::syscall(SYS_rt_sigaction, sig, &standard, nullptr, kSigsetBytes);
    }

    // A group of its own, so that a time-out or the quit kills its children too.
    if (::syscall(SYS_setpgid, 0, 0) != 0) goto fail;
    // Dies with the thread that waits for it. Had this program already died, the child has
    // been handed to another parent and must not run.
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) goto fail;
    if (::syscall(SYS_getppid) != plan.parent) {
        plan.failure = ESRCH;
        ::syscall(SYS_exit, 127);
    }

    if (plan.input >= 0) {
        if (::syscall(SYS_dup3, plan.input, STDIN_FILENO, 0) < 0) goto fail;
    } else {
        long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY, 0);
        if (null < 0) goto fail;
        if (null != STDIN_FILENO && ::syscall(SYS_dup3, null, STDIN_FILENO, 0) < 0) goto fail;
    }
    if (::syscall(SYS_dup3, plan.output, STDOUT_FILENO, 0) < 0) goto fail;
    if (::syscall(SYS_dup3, plan.error, STDERR_FILENO, 0) < 0) goto fail;
    if (plan.workingDirectory && ::syscall(SYS_chdir, plan.workingDirectory) != 0) goto fail;
    // Descriptors that other code opened without close-on-exec must not reach the child either.
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
        for (int fd = STDERR_FILENO + 1; fd < plan.descriptorLimit; ++fd) ::syscall(SYS_close, fd);
    }
    {
        unsigned long none = 0;
        if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kSigsetBytes) != 0) goto fail;
    }

    // As a PATH search does: a folder where the program is missing, or that cannot be searched,
    // passes the turn to the next; "permission denied" wins over "not found" at the end.
    for (size_t i = 0; i < plan.candidateCount; ++i) {
        ::syscall(SYS_execve, plan.candidates[i], plan.argv, plan.envp);
        failed = errno;
        if (failed == EACCES) sawAccessDenied = true;
        else if (failed != ENOENT && failed != ENOTDIR && failed != ESTALE && failed != ENODEV && failed != ETIMEDOUT)
            break;
    }
    if (sawAccessDenied && (failed == ENOENT || failed == ENOTDIR || failed == ESTALE || failed == ENODEV ||
                            failed == ETIMEDOUT)) {
        failed = EACCES;
    }
    plan.failure = failed ? static_cast<int>(failed) : ENOENT;
    ::syscall(SYS_exit, 127);
    return 127;

fail:
    plan.failure = errno;
    ::syscall(SYS_exit, 127);
    return 127;
}

// The launch paths to try: the path itself when it holds a "/", else each folder of PATH.
std::vector<std::string> launchCandidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    for (;;) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty entry is the working folder.
        candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return candidates;
}

// Starts the child described by `plan`; its process id, or the errno of the failure.
pid_t startProcess(SpawnPlan& plan, int& error) {
    constexpr size_t kStackBytes = 64 * 1024;
    void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    // No handler of this program may run in the child before it has reset them.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::clone(startChild, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kStackBytes);
    if (pid < 0) {
        error = cloneError;
        return -1;
    }
    if (plan.failure != 0) {
        // The child has exited without running the program: reap it.
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = plan.failure;
        return -1;
    }
    return pid;
}

int descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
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

    std::vector<char*> args = childSetup::execArray(argv);
    const std::vector<std::string> envLines = buildEnvironment(options);
    std::vector<char*> envp = childSetup::execArray(envLines);
    const std::vector<std::string> candidates = launchCandidates(program);
    std::vector<const char*> candidatePaths;
    for (const auto& c : candidates) candidatePaths.push_back(c.c_str());

    SpawnPlan plan;
    plan.candidates = candidatePaths.data();
    plan.candidateCount = candidatePaths.size();
    plan.argv = args.data();
    plan.envp = envp.data();
    plan.input = options.input ? inRead.get() : -1;
    plan.output = outWrite.get();
    plan.error = errWrite.get();
    plan.workingDirectory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    plan.parent = ::getpid();
    plan.descriptorLimit = descriptorLimit();

    pid_t pid = -1;
    int startError = 0;
    {
        // Start and register under one lock so that `killAll` never misses a fresh child.
        std::lock_guard lock(registryMutex());
        if (quitting) {
            startError = ECANCELED;
        } else {
            pid = startProcess(plan, startError);
            if (pid > 0) registry().insert(pid);
        }
    }
    if (pid < 0) {
        result.error = program + ": " + errorText(startError);
        return result;
    }
    result.started = true;

    // The child holds its own copies now.
    outWrite.close();
    errWrite.close();
    inRead.close();
    Fd pidfd(openPidfd(pid));
    bool exited = !pidfd.open();  // without a pidfd the exit is waited for after the drains
    const auto deadline = options.timeout
        ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
        : std::nullopt;
    childSetup::JobStreams streams{outRead.release(), errRead.release(), inWrite.release(),
                                   options.input ? &*options.input : nullptr};
    childSetup::pumpJob(streams, pid, deadline, options.memoryLimit, result,
                        {pidfd.get(), [&] { return !exited; }, [&] { exited = true; }});

    {
        std::lock_guard lock(registryMutex());
        forget(pid);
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

void ChildProcess::quit() {
    {
        std::lock_guard lock(registryMutex());
        quitting = true;
        for (pid_t pid : registry()) ::kill(-pid, SIGKILL);
    }
    ForkServer::quitAll();
}

bool childSetup::registerChild(pid_t pid) {
    std::lock_guard lock(registryMutex());
    if (quitting) return false;
    registry().insert(pid);
    return true;
}

void childSetup::unregisterChild(pid_t pid) {
    std::lock_guard lock(registryMutex());
    forget(pid);
}

size_t ChildProcess::running() {
    std::lock_guard lock(registryMutex());
    return registry().size();
}

}  // namespace vantrel
