#pragma once
// The outcome of one compile, check, server, tool or publish step. Producers fill only the
// fields they know; an absent or empty `exception` means the step succeeded.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ToDo.h"

namespace vantrel {

struct CompileResult {
    using Clock = std::chrono::system_clock;

    std::string title;
    std::string filePath;
    std::string importFilePath;
    std::string clickThruFilePath;
    std::string exception;
    std::optional<long> line;
    std::string type;  // a producer's label, or "warning", "permanent", "collection"
    std::string output;
    std::vector<ToDo> todos;
    std::optional<Clock::time_point> created;
    std::string missingLayoutIncludeFilepath;
    // A file that the producer writes itself beside its output (a compiler's map), when it tried
    // to: its path, and why it was not written (empty when it was; a refusal of the project's
    // write rule names the path and where it leads). The step that ran the producer files the
    // reason as that path's issue in the same pass; the compile itself stays a success.
    std::string sideFile;
    std::string sideFileFailure;

    bool succeeded() const { return exception.empty(); }
};

// A list of issues as the hub publishes it: one immutable value that every reader shares (the
// "actualerrors" notice carries it as its payload).
using IssueList = std::shared_ptr<const std::vector<CompileResult>>;
// The to-dos likewise ("actualtodos").
using ToDoList = std::shared_ptr<const std::vector<ToDo>>;

// Lifetime classes of `CompileResult::type` that the hub acts on.
inline constexpr const char* kResultWarning = "warning";
inline constexpr const char* kResultPermanent = "permanent";
inline constexpr const char* kResultCollection = "collection";

}  // namespace vantrel
