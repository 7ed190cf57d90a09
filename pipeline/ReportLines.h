#pragma once
// The activity-log lines of a pass's report: one line per issue and per to-do. A long message is
// cut at 300 bytes on a whole character (with "…"); line breaks become blanks, except in an
// issue's message, where a caret line means something under the line above.
#include <string>

#include "core/CompileResult.h"
#include "core/ToDo.h"

namespace vantrel::reportLines {

// "issue (type) path: message"; the type "error" when the issue names none.
std::string issueLogLine(const CompileResult& issue);
// "todo path: message", or "todo (custom) path: message".
std::string todoLogLine(const ToDo& todo);

}  // namespace vantrel::reportLines
