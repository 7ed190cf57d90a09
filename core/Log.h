#pragma once
// The "system log": plain diagnostic lines on standard error, one write per line so that
// lines from several threads never interleave. A standard error that is closed (the reader of a
// pipe gone) drops the line: the write fails with EPIPE, SIGPIPE being ignored from the first
// line of `main` on, and the program goes on.
#include <string_view>

namespace vantrel {

void logLine(std::string_view line);

}  // namespace vantrel
