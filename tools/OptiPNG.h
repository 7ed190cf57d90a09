#pragma once
// The front end of the in-process PNG optimiser (platform/png): one engine and one serial queue
// for the whole run, so that files are optimised one at a time, in the order their batches were
// queued, off the build pass's thread.
//
// The engine reports through four callbacks: its own texts go to the system log; control code 13
// writes "\r" and 11 "\n" there (other codes are ignored); each trial prints
// "current_step: %d (total_steps: %d)\n" on standard output; a panic writes
// "** INTERNAL ERROR: %s" to the system log and then asks for the normal quit from the main queue.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/png/PngOptimiser.h"

namespace vantrel {

class OptiPNG {
public:
    // Makes the engine with the given callbacks and options; nothing when it refuses.
    using EngineMaker = std::function<std::unique_ptr<png::Engine>(png::Callbacks, png::Options)>;
    // Runs on the queue after a batch's last file, with each file's result in order.
    using AfterFiles = std::function<void(const std::vector<png::Result>&)>;

    // The front end over `maker`'s engine (empty: our PngOptimiser), whose panic runs `quit` on
    // the main queue. Nothing, and "Can't initialize optimization engine" in the system log, when
    // the engine refuses to start.
    static std::shared_ptr<OptiPNG> create(const EngineMaker& maker = {}, std::function<void()> quit = {});
    ~OptiPNG();
    OptiPNG(const OptiPNG&) = delete;
    OptiPNG& operator=(const OptiPNG&) = delete;

    // Queues one batch and returns at once. The batch optimises each path in order, writing
    // "Couldn't optimize <path>" to the system log for each one that fails and going on; then
    // `afterFiles` runs on the queue and `completion` is posted, once, to the main queue.
    void processFiles(std::vector<std::string> paths, std::function<void()> completion, AfterFiles afterFiles = {});

    // At quit: the file being optimised is given up (nothing is half-written, nothing written),
    // queued batches are dropped, the worker is joined. Later batches are dropped too.
    void shutdown();

    // The engine's callbacks, as `create` gives them (exposed for tests of their texts).
    static png::Callbacks callbacks(std::shared_ptr<std::atomic<bool>> stopping, std::function<void()> quit);

private:
    OptiPNG() = default;
    png::Options options_{};  // all zero: the engine's defaults
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<png::Engine> engine_;
    SerialQueue queue_;  // declared last: joined before the engine goes
};

}  // namespace vantrel
