#pragma once
// The pieces that the child process layers (ChildProcess, WatchedProcess, ForkServer) prepare in
// the parent before a child is started, and the loop that ChildProcess and ForkServer run while
// a job works. Not for use elsewhere.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel {
struct ChildResult;
}

namespace vantrel::childSetup {

// The text of an errno value (thread-safe).
std::string errorText(int code);

// A pipe whose both ends are close-on-exec and never one of the standard descriptors (so that
// a dup2 onto 0, 1 or 2 in the child always makes a fresh, inheritable copy). False, with errno
// set and nothing left open, when it cannot be made.
bool makePipe(int fds[2]);

// This process's environment by name (entries without a name are left out).
std::map<std::string, std::string> inheritedEnvironment();

// "NAME=value" lines for a child: `environment`, then `add` (added or replacing), then the names
// in `remove` taken out.
std::vector<std::string> environmentLines(std::map<std::string, std::string> environment,
                                          const std::map<std::string, std::string>& add,
                                          const std::vector<std::string>& remove = {});

// The texts as the null-ended pointer array that exec takes; it points into `texts`, which must
// outlive it.
std::vector<char*> execArray(const std::vector<std::string>& texts);

// A close-on-exec pidfd for the child; -1 where the kernel has none.
int openPidfd(pid_t pid);

// The children that `ChildProcess::killAll` and `quit` reach, for a child started another way
// (ForkServer). `registerChild` registers nothing and returns false once the program quits.
bool registerChild(pid_t pid);
void unregisterChild(pid_t pid);

// One read of what is there (at most 64 KiB) appended to `into`; a read interrupted by a signal
// is tried again. One read per readiness: the descriptor is blocking, so a second read could wait
// on a child that is itself waiting for its standard input. False at the end of the stream or on
// an error.
bool readSome(int fd, std::string& into);

// The parent's ends of a started job's standard streams (-1: none) and the bytes for its input.
// `pumpJob` owns the descriptors: all three are closed when it returns.
struct JobStreams {
    int out = -1;
    int err = -1;
    int in = -1;
    const std::string* input = nullptr;
};
// One more descriptor that the job's loop waits on while `wanted()` (a child's pidfd, the fork
// server's report socket); `ready()` runs whenever it is readable.
struct JobWatch {
    int fd = -1;
    std::function<bool()> wanted;
    std::function<void()> ready;
};
// The job's loop: reads its output and error into `result.out` and `result.err` (one read per
// readiness; a stream closes at its end or on an error), writes its input without blocking (an
// empty input closes it at once; a reader that is gone closes it, and the loop goes on), until
// all three are closed and the watch is not wanted. At `deadline` the job's process group
// (`pid`) is killed with SIGKILL, `result.timedOut` is set and the loop ends; a failing poll
// (other than EINTR) ends it too. With a `memoryLimit`, the resident memory of the process `pid`
// is read every `kMemoryLookEvery`; past the limit the group is killed the same way and
// `result.memoryExceeded` is set. Waits at most a minute at a time.
inline constexpr std::chrono::milliseconds kMemoryLookEvery{100};
void pumpJob(JobStreams& streams, pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline,
             std::optional<size_t> memoryLimit, ChildResult& result, const JobWatch& watch);

// The resident memory of the process `pid` in bytes (/proc/PID/statm); 0 when it cannot be read
// (the process has ended).
size_t residentBytes(pid_t pid);

}  // namespace vantrel::childSetup
