// The to-do collectors: one file read, one scanner run, one record per to-do.
#include "core/Utilities.h"
#include "pipeline/ProjectWatcher.h"

namespace vantrel {
namespace {

using Scanner = std::vector<std::string> (*)(std::string_view);

std::vector<ToDo> records(const std::string& path, const std::vector<std::string>& found, bool custom) {
    std::vector<ToDo> out;
    out.reserve(found.size());
    for (const auto& message : found) out.push_back(ToDo{path, message, custom});
    return out;
}

std::vector<ToDo> collect(const std::string& path, Scanner scanner) {
    return records(path, scanner(Utilities::stringWithContentsOfFile(path)), false);
}

}  // namespace

std::vector<ToDo> ProjectWatcher::viewToDos(const std::string& path) {
    return collect(path, DraventopParser::viewToDos);
}

std::vector<ToDo> ProjectWatcher::publicToDos(const std::string& path) {
    return collect(path, DraventopParser::sassStylusLessToDos);
}

std::vector<ToDo> ProjectWatcher::jsOrCssToDos(const std::string& path) {
    return collect(path, DraventopParser::commonToDos);
}

std::vector<ToDo> ProjectWatcher::coffeeToDos(const std::string& path) {
    return collect(path, DraventopParser::coffeeToDos);
}

std::vector<ToDo> ProjectWatcher::hamlToDos(const std::string& path) {
    return collect(path, DraventopParser::hamlToDos);
}

std::vector<ToDo> ProjectWatcher::customToDos(const std::string& path, const std::string& regex, bool* timedOut) {
    return records(path, DraventopParser::customToDos(Utilities::stringWithContentsOfFile(path), regex, timedOut),
                   true);
}

}  // namespace vantrel
