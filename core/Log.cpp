/*
 * Formats system log entries and writes them to standard error. logLine drops a debug entry unless
 * debug logging is on, skips a text made only of line breaks, builds the entry with logEntry and
 * writes it under a mutex in one writeAll call. Debug logging is on while the environment asks for
 * it or the project flag is set.
 */
#include "core/Log.h"
#include "core/LogLevel.h"
#include "core/WriteAll.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace vantrel {
namespace {

// Set by setProjectDebugLogging from any thread; atomic, so debugLogging reads it without a lock.
std::atomic<bool> projectDebug{false};

bool debugFromEnvironment() {
    // Read once, on first use: a later change to VANTREL_DEBUG has no effect.
    static const bool on = [] {
        const char* value = std::getenv("VANTREL_DEBUG");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    }
    // Reached only for a value outside the enumerators, which is shown as info.
    return "info";
}

}  // namespace

void setProjectDebugLogging(bool on) { projectDebug.store(on); }

bool debugLogging() { return debugFromEnvironment() || projectDebug.load(); }

std::string logEntry(LogLevel level, std::string_view line, std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The milliseconds within the second: 1700000000250 ms since the epoch gives 250, written
    // ".250".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[40];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(millis));

    std::string text = std::string(stamp) + " [" + levelName(level) + "] ";
    // Line breaks at the end add nothing; those inside start an indented further line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A "\r\n" pair makes one break: the '\r' is skipped and the '\n' adds the indent, so
        // "a\r\nb" gives "a\n  b".
        if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            text += "\n  ";
            continue;
        }
        text.push_back(c);
    }
    text.push_back('\n');
    return text;
}

void logLine(std::string_view line) { logLine(LogLevel::info, line); }

void logLine(LogLevel level, std::string_view line) {
    if (level == LogLevel::debug && !debugLogging()) return;
    // Checked before any formatting, so an empty text writes nothing.
    if (line.find_first_not_of("\r\n") == std::string_view::npos) return;  // nothing to say
    const std::string text = logEntry(level, line, std::chrono::system_clock::now());
    static std::mutex guard;
    std::lock_guard lock(guard);
    writeAll(STDERR_FILENO, text);
}

}  // namespace vantrel
