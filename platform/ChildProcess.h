#pragma once
// Runs one child process to its end: an argument vector (never a shell line), an optional
// working folder and environment, optional bytes for standard input, and both output streams
// drained concurrently until each reaches its end. The caller's thread blocks until the child
// has been reaped.
//
// Contract:
// - Only the three standard descriptors reach the child: every other descriptor is closed in
//   it, and every descriptor this layer opens is close-on-exec.
// - Standard input is /dev/null unless `input` is given; the bytes are written from the same
//   poll loop that drains the outputs, and a reader that goes away (EPIPE) only stops the
//   writing.
// - The child runs in a process group of its own; a time-out kills that whole group, and so does
//   a memory limit: the child's own process is looked at ten times a second while it runs, and
//   once its resident memory is past the limit the group is killed (`memoryExceeded`). What the
//   child's own children take is not counted.
// - The child dies with this program, even when the program is killed with SIGKILL: it is
//   killed (PR_SET_PDEATHSIG) when the thread that started it ends, and that thread waits in
//   `run` until the child is reaped. Its own children are not covered by this: they end with
//   the group at a time-out, `killAll` or `quit`.
// - SIGPIPE is ignored in this process (once, on first use); the child gets it back at default,
//   and every handler of this process is back at default in the child.
// - A child that cannot be started is an error value ("<path>: <strerror>"), never an
//   exception.
// - Children still running when `killAll` or `quit` is called are killed with their groups;
//   `quit` also ends every `ForkServer` (and the jobs it forked).
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct ChildOptions {
    // Working folder of the child; empty inherits this process's.
    std::filesystem::path workingDirectory;
    // When false, the child's environment starts from `environment` instead of this process's.
    bool inheritEnvironment = true;
    std::map<std::string, std::string> environment;
    // Applied on top of the starting set: additions (or replacements), then removals.
    std::map<std::string, std::string> addEnvironment;
    std::vector<std::string> removeEnvironment;
    // Bytes for standard input; nothing means /dev/null.
    std::optional<std::string> input;
    // After this long the whole process group is killed and reaped.
    std::optional<std::chrono::milliseconds> timeout;
    // Bytes of resident memory that the child's process may take; past it the whole process
    // group is killed and reaped. A Node child, which reserves far more address space than it
    // uses, is better given its own heap limit as well (a lower one dies with its own report).
    std::optional<size_t> memoryLimit;
};

struct ChildResult {
    bool started = false;
    std::string error;        // "<path>: <strerror>" when the child could not be started
    std::string out;          // standard output, raw bytes
    std::string err;          // standard error, raw bytes
    std::optional<int> exitStatus;  // set when the child exited normally
    int signal = 0;           // the signal that ended it, 0 when none
    bool timedOut = false;    // killed by the time-out
    bool memoryExceeded = false;  // killed past its memory limit

    bool exitedNormally() const { return exitStatus.has_value(); }
};

class ChildProcess {
public:
    // argv[0] is the launch path. A path without "/" is looked up on PATH.
    static ChildResult run(const std::vector<std::string>& argv, const ChildOptions& options = {});

    // Kills every child (and its process group) that a `run` is still waiting for. The waiting
    // calls then return with the signal.
    static void killAll();

    // At quit: `killAll`, and from now on `run` starts nothing (its error is "<path>: Operation
    // canceled"), so that work still queued on other threads ends at once. For the rest of the
    // process's life.
    static void quit();

    // Number of children currently running under `run` (for tests and diagnostics).
    static size_t running();
};

}  // namespace vantrel
