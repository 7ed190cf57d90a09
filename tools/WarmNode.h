#pragma once
// The warm road of the short Node tools: a run of one of them (the minifiers, the linters, the
// prefixer, Base64, svgo, CoffeeScript, Dart Sass) goes to a small pool of long-lived Node
// processes (resources/nodebin/vantrel-warm.js) that keep each tool's libraries loaded and take
// one framed request at a time. Output bytes, error texts and exit behave as for a Node started
// for the run alone.
//
// - At most min(cores, 4) Nodes, started on first use (one more only when every one is busy);
//   nothing runs before the first tool run. A Node beyond the last one used ends after 30
//   seconds without a run (one stays for the next save).
// - A run over its time limit kills its Node (the run's result is the one-shot road's time-out);
//   the next run starts another. A run's memory limit is the Node's heap limit
//   (--max-old-space-size): a job past it ends its Node, and the run is done again on the
//   one-shot road, which reports the limit. A Node that dies or whose job crashes during a run: that run
//   is done again on the one-shot road (Node's own crash report then), and the Node is replaced.
// - Runs that stay one-shot: a Node that is a script rather than a program; scripts that are not
//   among the warm tools (Less and Stylus keep state between compiles in their shared objects:
//   file caches, registered plugins; the FTP upload and the proxy are long jobs of their own);
//   runs that feed standard input bytes that are not UTF-8 (UTF-8 input reaches the tool's
//   process.stdin); a Node whose
//   pool could not start (logged once, not tried again for that Node); every run while
//   VANTREL_ONE_SHOT_NODE is set and not empty (benchmarks and tests compare the two roads).
// - A changed Node program, a changed vantrel-warm.js or changed NODE_* variables start a new
//   pool; the Nodes of the old one end as their runs do.
//
// Threads: any number of threads may call `run` at once; quit with `stop` after
// `ChildProcess::quit` (which already kills every Node of the pool).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

namespace vantrel {

class PipeWorker;
class SerialQueue;

class WarmNode {
public:
    static WarmNode& shared();

    // The run of `argv` (argv[0] the Node) through a warm Node, or nothing when it takes the
    // one-shot road (see above); `options` as for `ChildProcess::run`.
    std::optional<ChildResult> run(const std::vector<std::string>& argv, const ChildOptions& options);

    // Off: every run takes the one-shot road. On by default.
    void setEnabled(bool on);
    // At quit: ends every Node of the pool; nothing starts any more.
    void stop();
    // The process ids of the pool's Nodes that are alive.
    std::vector<int> running();
    // How long a Node beyond the last one used waits for a run (tests shorten it).
    void setIdleEnd(std::chrono::milliseconds wait);
    // Runs a warm Node has answered since the program started.
    size_t answered() const { return answered_.load(); }

private:
    struct Worker;
    // `nodeOptions`: what the Node is started with before vantrel-warm.js (its heap limit).
    std::shared_ptr<Worker> acquire(const std::string& key, const std::string& node,
                                    const std::vector<std::string>& nodeOptions,
                                    const std::vector<std::string>& environment);
    void release(std::shared_ptr<Worker> worker, bool keep);
    // Ends the idle Nodes that have waited long enough, all but the last one used (on trimmer_).
    void trim();

    std::mutex mutex_;
    std::condition_variable freed_;
    bool enabled_ = true;
    bool stopped_ = false;
    std::string key_;                              // what the pool's Nodes were started from
    std::vector<std::shared_ptr<Worker>> idle_;
    std::vector<std::shared_ptr<Worker>> all_;     // idle and busy, of the current key
    size_t starting_ = 0;
    std::set<std::string> failed_;                 // keys whose Node could not start
    std::atomic<size_t> answered_{0};
    std::unique_ptr<SerialQueue> trimmer_;         // made on first use; shut down by `stop`
    bool trimPosted_ = false;
    std::chrono::milliseconds idleEnd_{std::chrono::seconds(30)};
};

}  // namespace vantrel
