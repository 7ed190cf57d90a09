#pragma once
// A long-lived child process that takes requests on its standard input and answers on its
// standard output, one exchange at a time (a warm interpreter serving short jobs). Its standard
// error is drained on a thread of this object; the last bytes are kept for a failed start.
//
// Contract:
// - Argument vector, no shell, no PATH search; only the three standard descriptors reach the
//   child; it leads a process group of its own and dies with this program (PR_SET_PDEATHSIG bound
//   to the thread of this object that started it and waits for it).
// - The child takes part in `ChildProcess::killAll` and `ChildProcess::quit`: after `quit` no
//   worker starts (`start` fails with "Operation canceled").
// - `write` and `read` are for one caller at a time. `read` waits until `deadline` at most: past
//   it, or at the end of the child's output, it returns false. `kill` ends the child's group at
//   once. Destruction kills it, reaps it and joins the thread.
#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel {

class PipeWorker {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing, with `error` set ("<path>: <reason>"), when it could not be started.
    static std::unique_ptr<PipeWorker> start(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& environment, std::string& error);
    ~PipeWorker();
    PipeWorker(const PipeWorker&) = delete;
    PipeWorker& operator=(const PipeWorker&) = delete;

    bool write(const std::string& bytes);
    // Appends exactly `count` bytes to `into`; false at a time-out or the end of the output.
    bool read(size_t count, std::string& into, Clock::time_point deadline);
    void kill();
    bool alive() const;
    pid_t pid() const;
    // The last lines the child wrote on its standard error, without the final line break.
    std::string errorTail() const;

private:
    struct State;
    explicit PipeWorker(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vantrel
