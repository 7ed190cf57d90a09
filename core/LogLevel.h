#pragma once
// Levels of the system log (core/Log.h). Every entry on standard error starts with a time stamp
// and its level:
//   2026-03-01 14:05:09.250 [info] preview at http://localhost:7774/
// `logLine(text)` writes an info entry. A text of several lines stays one entry: its further
// lines follow, each indented by two blanks, so an error's own line breaks (a parser's caret
// under its column) are kept. Each entry is one write: entries of several threads never mix.
//
// Debug entries (the lines of every build pass, the runner command lines, the display
// platform's notes) are written only while debug logging is on: when the environment variable
// VANTREL_DEBUG is set to anything but "" or "0", or while the open project's settings ask for
// "debug".
#include <chrono>
#include <string>
#include <string_view>

#include "core/Log.h"

namespace vantrel {

enum class LogLevel { debug, info, warning, error };

void logLine(LogLevel level, std::string_view line);
inline void logDebug(std::string_view line) { logLine(LogLevel::debug, line); }

// The open project's "debug" setting; any thread.
void setProjectDebugLogging(bool on);
// Whether a debug entry would be written now.
bool debugLogging();

// The entry as written, line break included.
std::string logEntry(LogLevel level, std::string_view line, std::chrono::system_clock::time_point when);

}  // namespace vantrel
