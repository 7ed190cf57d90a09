/*
 * Reads a tool's standard error and drives one watched child from launch to end. Each stderr chunk
 * reaches errorChunk, which uses ProcessOutput::read to post the connect notice or record a
 * termination reason; either one stops the watching. didTerminate then clears the state and posts
 * the end notice queued. launched_ is read and written under lock_.
 */
#include "tools/ProcessOutput.h"

#include <csignal>

#include <array>
#include <stdexcept>
#include <utility>

#include "platform/NotificationCenter.h"
#include "platform/WatchedProcess.h"

namespace vantrel {

ProcessOutput ProcessOutput::read(std::string_view text) {
    ProcessOutput out;
    // Connected wins even when the same chunk also holds an error text.
    if (text.find("Entering interactive session.") != std::string_view::npos) {
        out.connected = true;
        return out;
    }
    static constexpr std::array<std::pair<std::string_view, int>, 8> kReasons{{
        {"Permission denied", 2},
        {"REMOTE HOST IDENTIFICATION HAS CHANGED!", 3},
        {"Could not resolve hostname", 4},
        {"Operation timed out", 5},
        {"Connection timed out", 5},  // Linux's wording of the same
        {"Connection refused", 6},
        {"Could not request local forwarding", 7},
        {"Error: remote port forwarding failed for listen port", 8},
    }};
    // Rows are tried in table order and the first match wins: a chunk with both "Permission
    // denied" and "Connection refused" gives 2.
    for (const auto& [needle, reason] : kReasons) {
        if (text.find(needle) != std::string_view::npos) {
            out.reason = reason;
            break;
        }
    }
    return out;
}

WatchedTool::WatchedTool(NotificationCenter& center, Notices notices, const void* sender)
    : center_(center), notices_(notices), sender_(sender) {}

// Its end is not reported: the child is asked to end and reaped.
WatchedTool::~WatchedTool() { process_.reset(); }

void WatchedTool::claimLaunch() {
    std::lock_guard lock(lock_);
    // The flag is taken under the lock before the child starts, so a second launch throws even
    // while the first is still starting.
    if (launched_) throw std::invalid_argument(std::string(notices_.subject) + " already launched");
    launched_ = true;
}

void WatchedTool::start(const std::vector<std::string>& argv, const WatchedOptions& options) {
    watching_ = true;
    process_ = std::make_unique<WatchedProcess>(
        argv, options, [this](const std::string& bytes) { errorChunk(bytes); }, [this](int) { didTerminate(); });
}

void WatchedTool::requireLaunched() const {
    std::lock_guard lock(lock_);
    if (!launched_) throw std::invalid_argument(std::string(notices_.subject) + " not launched");
}

void WatchedTool::terminate() {
    requireLaunched();
    // A terminate asked for by the caller reports reason 1, replacing any reason read from the
    // stream.
    terminationReason_ = 1;
    if (process_) process_->terminate();
}

void WatchedTool::waitUntilExit() {
    requireLaunched();
    if (process_) process_->waitUntilExit();
}

// No child (never started, or already reset at its end) counts as exited.
bool WatchedTool::waitForExit(std::chrono::milliseconds limit) { return !process_ || process_->waitForExit(limit); }

void WatchedTool::kill() {
    if (process_) process_->terminate(SIGKILL);
}

bool WatchedTool::isLaunched() const {
    std::lock_guard lock(lock_);
    return launched_;
}

bool WatchedTool::isRunning() const { return process_ && process_->isRunning(); }

int WatchedTool::processIdentifier() const { return isRunning() ? process_->pid() : 0; }

void WatchedTool::errorChunk(const std::string& bytes) {
    if (!watching_ || bytes.empty()) return;
    // The chunk notice goes out before the text is read, so listeners hear of every watched chunk,
    // including the connecting one.
    if (notices_.chunk) center_.postQueued(notices_.chunk);
    const ProcessOutput said = ProcessOutput::read(bytes);
    if (said.connected) {
        watching_ = false;
        process_->stopWatching();
        connected_ = true;
        center_.post(notices_.connect, nullptr, sender_);
        return;
    }
    if (said.reason) {
        terminationReason_ = *said.reason;
        watching_ = false;
        process_->stopWatching();
    }
}

void WatchedTool::didTerminate() {
    // The rest of the stream has already been handed over (it is posted before the end).
    watching_ = false;
    connected_ = false;
    // After this reset, isRunning is false and processIdentifier is 0.
    process_.reset();
    if (notices_.relaunch) {
        std::lock_guard lock(lock_);
        launched_ = false;
    }
    center_.postQueued(notices_.end, nullptr, sender_);
}

}  // namespace vantrel
