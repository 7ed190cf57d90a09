/*
 * Keeps a pool of long-lived Node processes that run the bundled Node tools on request, so a tool
 * call need not start a Node of its own. `run` checks that a call qualifies, builds a pool key
 * from the runtime, the warm script, the heap option and the NODE_ environment lines, and sends a
 * length-prefixed JSON request to a worker from `acquire`. The answer's header gives the exit
 * status and the byte counts of the two streams that follow it. `acquire` reuses a live idle
 * worker or starts one, up to the core count clamped to 1–4, waiting on `freed_` when the pool is
 * full; `release` returns a worker to `idle_` or kills it. `trim` and `stop` end idle and all
 * workers, and every empty result from `run` sends the caller to a one-shot child.
 */
#include "tools/WarmNode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "core/Json.h"
#include "core/Log.h"
#include "core/Text.h"
#include "platform/ChildSetup.h"
#include "platform/PipeWorker.h"
#include "platform/SerialQueue.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

using Clock = PipeWorker::Clock;

// A newly started Node must send the "ready" frame within this time, or it counts as failed.
constexpr std::chrono::seconds kReadyWithin{60};
// A Node that has not answered by then (a job without a time limit of its own) is taken for hung.
constexpr std::chrono::hours kNoLimit{24};

// The tools the warm Node runs, relative to the nodebin folder.
constexpr std::array<const char*, 9> kWarmTools{
    "vantrel-autoprefixer.js",           "vantrel-base64.js",
    "vantrel-jsonlint.js",               "vantrel-sass/index.js",
    "node_modules/clean-css-cli/bin/cleancss", "node_modules/uglify-js/bin/uglifyjs",
    "node_modules/jshint/bin/jshint",    "node_modules/coffee-script/bin/coffee",
    "node_modules/svgo/bin/svgo.js"};

// Combines device, inode, size and modification time, or "-" when stat fails. Replacing or editing
// the runtime or the warm script changes the pool key, so the old pool is dropped.
std::string fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::string framed(const std::string& body) {
    // Example: a 300-byte body is sent as the bytes 00 00 01 2C followed by the body.
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::string bytes{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
    return bytes + body;
}

// One framed message from `worker`, by `deadline`.
std::optional<std::string> readFrame(PipeWorker& worker, Clock::time_point deadline) {
    std::string head;
    // The big-endian prefix and then the body are read against the same deadline. A short read of
    // either gives no frame.
    if (!worker.read(4, head, deadline)) return std::nullopt;
    const uint32_t n = (static_cast<uint32_t>(static_cast<unsigned char>(head[0])) << 24) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(head[1])) << 16) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(head[2])) << 8) |
                       static_cast<uint32_t>(static_cast<unsigned char>(head[3]));
    std::string body;
    if (!worker.read(n, body, deadline)) return std::nullopt;
    return body;
}

// A program file, not a script with a "#!" line (a wrapper may set anything up per call).
bool isProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    // A file shorter than four bytes fails the read and counts as not a program.
    return in.read(magic, 4) && std::string_view(magic, 4) == "\x7f" "ELF";
}

bool oneShotChosen() {
    // Any non-empty value turns the warm road off.
    const char* oneShot = std::getenv("VANTREL_ONE_SHOT_NODE");
    return oneShot && *oneShot;
}

}  // namespace

// `key` is the pool key in force when the worker started, and `idleSince` is set each time the
// worker is let go.
struct WarmNode::Worker {
    std::unique_ptr<PipeWorker> process;
    std::string key;
    Clock::time_point idleSince;
};

WarmNode& WarmNode::shared() {
    // Never destroyed: `stop` (at quit) ends what it started.
    static WarmNode* instance = new WarmNode;
    return *instance;
}

void WarmNode::setEnabled(bool on) {
    std::lock_guard lock(mutex_);
    // Takes effect at the next `acquire`; runs already under way are not touched.
    enabled_ = on;
}

void WarmNode::stop() {
    std::vector<std::shared_ptr<Worker>> ending;
    std::unique_ptr<SerialQueue> trimmer;
    {
        std::lock_guard lock(mutex_);
        // Once `stopped_` is set, `acquire` returns nothing and `release` kills whatever comes
        // back.
        stopped_ = true;
        for (auto& worker : all_) worker->process->kill();
        // Idle workers move into `ending`, so they are destroyed after the lock is released.
        ending.swap(idle_);
        all_.clear();
        trimmer.swap(trimmer_);
        // Callers waiting in `acquire` wake, see `stopped_` and return nothing.
        freed_.notify_all();
    }
    if (trimmer) trimmer->shutdown();  // a trim that runs waits for the lock above: not under it
}

void WarmNode::setIdleEnd(std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    idleEnd_ = wait;
}

void WarmNode::trim() {
    std::lock_guard lock(mutex_);
    // Cleared first, so `release` may post a new trim.
    trimPosted_ = false;
    if (stopped_ || idle_.size() < 2) return;
    const auto now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    // idle_ is in the order the Nodes were let go: the last one stays.
    for (size_t i = 0; i + 1 < idle_.size();) {
        const auto& worker = idle_[i];
        if (now - worker->idleSince >= idleEnd_) {
            worker->process->kill();
            all_.erase(std::remove(all_.begin(), all_.end(), worker), all_.end());
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            next = std::min(next, worker->idleSince + idleEnd_);
            ++i;
        }
    }
    // A trim is posted again only while some idle worker is still waiting to expire.
    if (next != Clock::time_point::max() && trimmer_)
        trimPosted_ = trimmer_->postAfter(next - now, [this] { trim(); });
}

std::vector<int> WarmNode::running() {
    std::lock_guard lock(mutex_);
    std::vector<int> pids;
    // Only processes still alive are listed.
    for (const auto& worker : all_)
        if (worker->process->alive()) pids.push_back(worker->process->pid());
    return pids;
}

std::shared_ptr<WarmNode::Worker> WarmNode::acquire(const std::string& key, const std::string& node,
                                                    const std::vector<std::string>& nodeOptions,
                                                    const std::vector<std::string>& environment) {
    // `hardware_concurrency` may return 0; the clamp turns that into 1.
    const size_t most = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::unique_lock lock(mutex_);
    for (;;) {
        // A key whose Node failed to start once gets nothing from here on.
        if (!enabled_ || stopped_ || failed_.count(key)) return nullptr;
        if (key != key_) {
            // A new Node, script or setting: the old pool's Nodes end as their runs do.
            key_ = key;
            // Workers still running keep their shared pointers; `release` later kills them because
            // their key no longer matches.
            idle_.clear();
            all_.clear();
        }
        while (!idle_.empty()) {
            // The worker released most recently is taken first. Dead ones are also dropped from
            // `all_`.
            auto worker = idle_.back();
            idle_.pop_back();
            if (worker->process->alive()) return worker;
            all_.erase(std::remove(all_.begin(), all_.end(), worker), all_.end());
        }
        // `starting_` counts starts in progress, so concurrent callers together stay within
        // `most`.
        if (all_.size() + starting_ < most) break;
        freed_.wait(lock);
    }
    ++starting_;
    // The start and its wait for "ready" happen without the lock, so other runs and releases go on
    // meanwhile.
    lock.unlock();

    std::string error;
    std::vector<std::string> argv{node};
    argv.insert(argv.end(), nodeOptions.begin(), nodeOptions.end());
    argv.push_back((ToolResources::folder("nodebin") / "vantrel-warm.js").string());
    auto process = PipeWorker::start(argv, environment, error);
    std::optional<std::string> ready;
    if (process) {
        ready = readFrame(*process, Clock::now() + kReadyWithin);
        // An absent frame or any text other than "ready" is a failed start.
        if (ready != "ready") {
            process->kill();
            std::string said = process->errorTail();
            error = node + ": " + (said.empty() ? std::string("ended before it was ready") : said);
        }
    }

    lock.lock();
    --starting_;
    // A slot may have come free, whether or not this start succeeded.
    freed_.notify_all();
    if (!process || ready != "ready") {
        // `insert(...).second` logs each failed key only once, and nothing is logged after a stop.
        if (!stopped_ && failed_.insert(key).second)
            logLine("The warm Node could not start (" + error + "); its tools start a Node each");
        return nullptr;
    }
    // A Node that finished starting after a stop or a key change is killed, not added to a stale
    // pool.
    if (stopped_ || key != key_) {
        process->kill();
        return nullptr;
    }
    auto worker = std::make_shared<Worker>();
    worker->process = std::move(process);
    worker->key = key;
    all_.push_back(worker);
    return worker;
}

void WarmNode::release(std::shared_ptr<Worker> worker, bool keep) {
    std::lock_guard lock(mutex_);
    // A worker is kept only when asked, before a stop, under the current key and alive. Otherwise
    // it is killed and forgotten.
    if (keep && !stopped_ && worker->key == key_ && worker->process->alive()) {
        worker->idleSince = Clock::now();
        idle_.push_back(std::move(worker));
        // With one idle worker there is nothing to trim, since the last one stays; at most one
        // trim is posted at a time.
        if (idle_.size() > 1 && !trimPosted_) {
            if (!trimmer_) trimmer_ = std::make_unique<SerialQueue>();
            trimPosted_ = trimmer_->postAfter(idleEnd_, [this] { trim(); });
        }
    } else {
        worker->process->kill();
        all_.erase(std::remove(all_.begin(), all_.end(), worker), all_.end());
    }
    freed_.notify_all();
}

std::optional<ChildResult> WarmNode::run(const std::vector<std::string>& argv, const ChildOptions& options) {
    // Standard input goes in the request as text: bytes that are not UTF-8 keep the one-shot road.
    if (argv.size() < 2 || (options.input && !text::isValidUtf8(*options.input)) || oneShotChosen())
        return std::nullopt;
    const std::string node = ToolResources::nodeRuntime().string();
    // argv[0] must be exactly the bundled runtime, given as an absolute path.
    if (argv[0] != node || node.empty() || node.front() != '/') return std::nullopt;
    const std::filesystem::path nodebin = ToolResources::folder("nodebin");
    bool warmTool = false;
    // argv[1] must equal one of the listed tool paths under nodebin.
    for (const char* tool : kWarmTools) warmTool = warmTool || argv[1] == (nodebin / tool).string();
    if (!warmTool || !isProgram(node)) return std::nullopt;
    for (const auto& argument : argv)
        if (!text::isValidUtf8(argument)) return std::nullopt;

    std::error_code ec;
    const std::filesystem::path folder =
        options.workingDirectory.empty() ? std::filesystem::current_path(ec) : options.workingDirectory;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec) || !text::isValidUtf8(folder.string()))
        return std::nullopt;  // the one-shot road tells why
    // The environment is built the same way the child's would be, then sent line by line.
    const std::vector<std::string> environment = childSetup::environmentLines(
        options.inheritEnvironment ? childSetup::inheritedEnvironment() : options.environment,
        options.addEnvironment, options.removeEnvironment);
    std::vector<std::string> nodeOptions;
    if (options.memoryLimit) nodeOptions.push_back(nodeHeapOption(*options.memoryLimit));
    // The parts are joined with NUL bytes. Only NODE_ lines enter the key, so other variables
    // travel per request without forcing a new pool.
    std::string key = node + '\0' + fileIdentity(node) + '\0' + fileIdentity(nodebin / "vantrel-warm.js") + '\0';
    for (const auto& option : nodeOptions) key += option + '\0';
    ordered_json lines = ordered_json::array();
    for (const auto& line : environment) {
        if (!text::isValidUtf8(line)) return std::nullopt;
        if (line.rfind("NODE_", 0) == 0) key += line + '\0';
        lines.push_back(line);
    }

    ordered_json request = {{"tool", argv[1]},
                            {"arguments", ordered_json(std::vector<std::string>(argv.begin() + 2, argv.end()))},
                            {"folder", folder.string()},
                            {"environment", std::move(lines)}};
    if (options.input) request["input"] = *options.input;
    auto worker = acquire(key, node, nodeOptions, environment);
    if (!worker) return std::nullopt;
    PipeWorker& process = *worker->process;

    const auto started = Clock::now();
    const auto deadline = started + (options.timeout ? std::chrono::duration_cast<Clock::duration>(*options.timeout)
                                                     : std::chrono::duration_cast<Clock::duration>(kNoLimit));
    if (!process.write(framed(json::dump(request)))) {
        release(worker, false);
        return std::nullopt;
    }
    auto head = readFrame(process, deadline);
    if (!head) {
        // A missed deadline with Node still alive is a time-out; any other missing header means
        // Node died.
        const bool timedOut = Clock::now() >= deadline && process.alive();
        release(worker, false);
        if (!timedOut) return std::nullopt;  // the Node died under the run: it runs again one-shot
        ChildResult result;
        result.started = true;
        result.timedOut = true;
        // Reported as a kill by SIGKILL, so `runTool` marks the run Signalled and `processEndText`
        // gives the time-out wording.
        result.signal = SIGKILL;
        return result;
    }
    const JsonParse parsed = json::parse(*head);
    const ordered_json answer = parsed.value.value_or(ordered_json());
    // An answer that is not an object, reports "crashed" or has no "exit" ends the worker, and the
    // call reruns one-shot.
    if (!answer.is_object() || answer.contains("crashed") || !answer.contains("exit")) {
        release(worker, false);
        return std::nullopt;
    }
    ChildResult result;
    result.started = true;
    const size_t outBytes = answer.value("out", size_t{0});
    const size_t errBytes = answer.value("err", size_t{0});
    // The raw bytes of standard output and then standard error follow the header. A missing count
    // reads as 0.
    if (!process.read(outBytes, result.out, deadline) || !process.read(errBytes, result.err, deadline)) {
        release(worker, false);
        return std::nullopt;
    }
    result.exitStatus = answer.value("exit", 0);
    // Counts the runs a warm Node answered.
    ++answered_;
    // An answer with "ends" set does not return its worker to the pool.
    release(worker, !answer.value("ends", false));
    return result;
}

}  // namespace vantrel
