#pragma once
// A long-lived server program that starts our child processes by forking itself: a warm
// interpreter that has loaded its libraries once, so that a job costs a fork instead of a start.
// Each job runs in a process of the server's, with the streams, working folder, environment and
// time limit that `ChildProcess::run` would give it, and its result is a `ChildResult` as that
// gives. The server may give a process one job after another (the report of the next job then
// names the same process), never two at once, and only to a job sent as `JobProcess::anyIdle`.
//
// The server's side of the conversation (resources/gems/vantrel_warm/warm_ruby.rb is one):
// - descriptor 3 is a sequenced-packet Unix socket; the server writes "ready" on it once it can
//   take jobs; each later message to it carries four descriptors: the job's standard input,
//   output and error and the job's own stream socket, and its one byte says which process may
//   take the job: "n" one forked for it alone (`JobProcess::fresh`), "j" also one that has run
//   an earlier job (`JobProcess::anyIdle`);
// - the request arrives on the job's socket up to its end: fields that each end in NUL, the
//   working folder (this program's when the job names none; "" keeps the server's), the count of environment lines and the lines, then
//   the fields that `run` was given;
// - the server answers on the job's socket "pid N\n" once the job runs (or "error TEXT\n"), then
//   "exit N\n" or "signal N\n" when the job has ended;
// - the job leads a process group of its own and dies with the server (parent-death signal);
//   the server dies with this program (parent-death signal, bound to a thread of this object
//   that lives as long as the server) and ends when its control socket closes.
//
// Contract:
// - `start` blocks until the server is ready, has failed, or `readyWithin` has passed; a server
//   that is not ready by then is killed.
// - `run` may be called from any number of threads at once. A job's time-out and memory limit
//   kill the job's process group, exactly as `ChildProcess::run` does (the memory counted is the
//   job's process's, pages it still shares with the server included); the server goes on. Jobs take part in
//   `ChildProcess::killAll` and `ChildProcess::quit`; `quit` also ends every server.
// - `run` returns nothing when the server could not take the job (it has died, or the program
//   is quitting); nothing of the job has run then, and the caller may start it another way.
// - Destruction ends the server (its jobs die with it) and joins its thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/ChildProcess.h"

namespace vantrel {

class ForkServer {
public:
    // argv[0] is the launch path (no PATH search). `environment` gives the server's environment
    // as `ChildOptions` does (its working folder, input and time-out are not used). Nothing, with
    // `error` set, when the server did not become ready.
    static std::shared_ptr<ForkServer> start(const std::vector<std::string>& argv, const ChildOptions& environment,
                                             std::chrono::milliseconds readyWithin, std::string& error);
    ~ForkServer();
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;

    // Which of the server's processes may run a job.
    enum class JobProcess {
        fresh,    // one forked for it, which has run no job before and ends with it
        anyIdle,  // also one that has run an earlier job and waits for the next
    };

    // Runs one job: `request` follows the working folder and the environment on the job's socket.
    // `options` as for `ChildProcess::run` (a working folder that is not a folder is left to it:
    // nothing is returned).
    std::optional<ChildResult> run(const std::vector<std::string>& request, const ChildOptions& options,
                                   JobProcess process);

    // False once the server has ended (or a job found it gone).
    bool alive() const;
    pid_t pid() const;

    // At quit: every server is killed, and no server starts any more.
    static void quitAll();

private:
    struct State;
    explicit ForkServer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vantrel
