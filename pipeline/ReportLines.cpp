#include "pipeline/ReportLines.h"

#include "core/Text.h"

namespace vantrel::reportLines {
namespace {

// A text for a log line: a long message is cut at whole characters; line breaks become blanks,
// or stay where `keepBreaks` (an error's caret line means something under the line above; the
// log keeps such a text as one entry).
std::string oneLine(std::string text, bool cut = true, bool keepBreaks = false) {
    if (!keepBreaks)
        for (auto& c : text)
            if (c == '\n' || c == '\r') c = ' ';
    if (cut && text.size() > 300) text = text.substr(0, text::wholeCharactersWithin(text, 300)) + "…";
    return text;
}

}  // namespace

std::string issueLogLine(const CompileResult& issue) {
    return "issue (" + (issue.type.empty() ? std::string("error") : issue.type) + ") " +
           oneLine(issue.filePath, false) + ": " + oneLine(issue.exception, true, true);
}

std::string todoLogLine(const ToDo& todo) {
    return std::string(todo.custom ? "todo (custom) " : "todo ") + oneLine(todo.file, false) + ": " +
           oneLine(todo.message);
}

}  // namespace vantrel::reportLines
