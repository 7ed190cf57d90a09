#pragma once
// The "system log": plain diagnostic lines on standard error, one write per line so that
// lines from several threads never interleave.
#include <string_view>

namespace vantrel {

void logLine(std::string_view line);

}  // namespace vantrel
