#pragma once
// The warm road of our Ruby runners: a run of one of the runner scripts in the bundled "gems"
// folder goes to a warm Ruby (a `ForkServer` running gems/vantrel_warm/warm_ruby.rb) that has
// loaded the runners' libraries once and forks a process for the run, which ends with it (a
// Liquid page's render, which runs no Ruby of the project, may take the process of an earlier
// render; no other run takes a process that has run anything before). Output bytes, error texts,
// exit, time and memory limits and quit behave as for a Ruby started for the run alone: a run
// past either limit ends its own process, and the warm Ruby goes on serving.
//
// - One warm Ruby per Ruby choice: the launch path, the interpreter's options other than "-I"
//   (the load path is set per run), the environment variables that a Ruby reads at its start,
//   and, for a custom Ruby's Sass, the gem path and gem home. A changed choice, a changed Ruby
//   program or a changed file of the warm Ruby's preload starts a new one; the old one ends
//   when its last run has.
// - Started on first use, in the background: the runs until it is ready take the one-shot road.
// - Runs that stay one-shot: anything that is not one of our runners; a Ruby that is a script
//   (a wrapper may set anything up per call) or that cannot be read; a choice whose warm Ruby
//   could not start (logged once per choice; not tried again for that choice); every run while
//   VANTREL_ONE_SHOT_RUBY is set and not empty (benchmarks and diagnosis compare the two roads).
//
// Threads: any number of threads may call `run` at once.
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"

namespace vantrel {

class ForkServer;

class WarmRuby {
public:
    static WarmRuby& shared();

    // The run of `argv` (argv[0] the Ruby) through a warm Ruby, or nothing when it takes the
    // one-shot road (see above); `options` as for `ChildProcess::run`.
    std::optional<ChildResult> run(const std::vector<std::string>& argv, const ChildOptions& options);

    // Off: every run takes the one-shot road (tests compare the two roads). On by default.
    void setEnabled(bool on);
    // Waits until no warm Ruby is starting (tests: the next run of a started choice is warm).
    void waitForStarts();
    // At quit (after `ChildProcess::quit`): joins the starts and ends every warm Ruby; nothing
    // starts any more.
    void stop();
    // The warm Rubies that run now: the Ruby program each was started as, and its process id.
    std::vector<std::pair<std::string, int>> running();

private:
    struct Plan;
    std::optional<Plan> planFor(const std::vector<std::string>& argv, const ChildOptions& options) const;
    // The running warm Ruby of the plan's choice, started (in `options`' environment) when needed.
    std::shared_ptr<ForkServer> serverOf(const Plan& plan, const ChildOptions& options);

    struct Slot {
        std::shared_ptr<ForkServer> server;
        std::string key;  // what `server` was started from
        bool starting = false;
    };

    std::mutex mutex_;
    std::condition_variable started_;
    bool enabled_ = true;
    bool stopped_ = false;
    std::map<std::string, Slot> slots_;                   // by choice (program, options, kind of preload)
    std::set<std::string> failed_;                        // keys whose start failed
    std::list<std::pair<std::thread, bool>> starters_;    // start threads, and whether each has finished
};

}  // namespace vantrel
