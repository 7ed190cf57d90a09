#pragma once
// A long-running child process (`ChildProcess` runs one to its end): an argument vector, never a
// shell line. Start it on the main thread; its events arrive there through `MainQueue::post`.
//
// Contract:
// - Standard input is a pipe whose writing end this object keeps and never writes: the child
//   reads end of file when the object goes away. Standard output is this program's own.
//   Standard error is read on a watcher thread; every chunk is posted to `onError` on the main
//   queue (until `stopWatching`), always before the end. Past `stopWatching` the stream is still
//   drained, so a child that keeps writing never stalls on a full pipe.
// - The end is the child's exit, seen through its pidfd and reaped with `waitpid`, not the end of
//   its standard error (a grandchild may hold that open). At the exit the rest of the stream is
//   read without blocking and posted (while watched), then `onExit` with the wait status.
// - The child leads a process group of its own (`terminate` signals the whole group) and gets
//   PR_SET_PDEATHSIG(SIGTERM) before it runs: it is told to end when the thread that started it
//   ends, so start it on the main thread, which lives as long as the program.
// - Posted events hold weak references: once the object is gone, nothing reaches its callbacks.
//   Destruction posts nothing; it asks a running child to end (SIGTERM to its group, standard
//   input closed), kills the group after 3 s, reaps it and joins the watcher.
// - A child that cannot be started throws std::runtime_error("<path>: <strerror>").
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel {

struct WatchedOptions {
    // Added to (or replacing in) this process's environment.
    std::map<std::string, std::string> addEnvironment;
};

class WatchedProcess {
public:
    using ErrorChunk = std::function<void(const std::string& bytes)>;
    using Exit = std::function<void(int waitStatus)>;

    static constexpr std::chrono::seconds kKillAfter{3};

    // argv[0] is the launch path (taken as it is; no PATH search).
    WatchedProcess(const std::vector<std::string>& argv, const WatchedOptions& options, ErrorChunk onError,
                   Exit onExit);
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    pid_t pid() const;
    // True until the exit has been seen by the watcher.
    bool isRunning() const;
    // Sends `signal` to the child's process group while it runs.
    void terminate(int signal = 15);
    // Later chunks are read and dropped, not posted.
    void stopWatching();
    // Blocks until the child has exited (its events are still posted as usual).
    void waitUntilExit();
    // The same, for at most `limit`: true once the child has exited.
    bool waitForExit(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vantrel
