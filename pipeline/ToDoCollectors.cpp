/*
 * Turns a file's text into to-do records. Each public collector reads the file, hands the text to
 * one DraventopParser scanner, and stamps every message found with the path and a custom flag.
 * Only customToDos marks its records custom.
 */
#include "pipeline/ToDoCollectors.h"

#include "core/DraventopParser.h"
#include "core/Utilities.h"

namespace vantrel {
namespace {

using Scanner = std::vector<std::string> (*)(std::string_view);

// One record per message, in the order the scanner found them.
std::vector<ToDo> records(const std::string& path, const std::vector<std::string>& found, bool custom) {
    std::vector<ToDo> out;
    out.reserve(found.size());
    for (const auto& message : found) out.push_back(ToDo{path, message, custom});
    return out;
}

// Shared by the five fixed collectors, which differ only in the scanner they pass; their records
// are never custom.
std::vector<ToDo> collect(const std::string& path, Scanner scanner) {
    return records(path, scanner(Utilities::stringWithContentsOfFile(path)), false);
}

}  // namespace

std::vector<ToDo> toDoCollectors::viewToDos(const std::string& path) {
    return collect(path, DraventopParser::viewToDos);
}

std::vector<ToDo> toDoCollectors::publicToDos(const std::string& path) {
    return collect(path, DraventopParser::sassStylusLessToDos);
}

std::vector<ToDo> toDoCollectors::jsOrCssToDos(const std::string& path) {
    return collect(path, DraventopParser::commonToDos);
}

std::vector<ToDo> toDoCollectors::coffeeToDos(const std::string& path) {
    return collect(path, DraventopParser::coffeeToDos);
}

std::vector<ToDo> toDoCollectors::hamlToDos(const std::string& path) {
    return collect(path, DraventopParser::hamlToDos);
}

// This collector calls the parser directly because its scanner also takes the pattern and the
// timeout flag, which the Scanner signature cannot carry.
std::vector<ToDo> toDoCollectors::customToDos(const std::string& path, const std::string& regex, bool* timedOut) {
    return records(path, DraventopParser::customToDos(Utilities::stringWithContentsOfFile(path), regex, timedOut),
                   true);
}

}  // namespace vantrel
