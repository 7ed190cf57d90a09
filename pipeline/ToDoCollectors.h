#pragma once
// The to-do collectors of a pass: each reads the file (nothing when it cannot be read) and gives
// one record per to-do that its scanner finds, in text order, with the path as given.
#include <string>
#include <vector>

#include "core/ToDo.h"

namespace vantrel::toDoCollectors {

std::vector<ToDo> viewToDos(const std::string& path);
std::vector<ToDo> publicToDos(const std::string& path);
std::vector<ToDo> jsOrCssToDos(const std::string& path);
std::vector<ToDo> coffeeToDos(const std::string& path);
std::vector<ToDo> hamlToDos(const std::string& path);
// Every match of the user's pattern, as custom records. An invalid pattern finds nothing; a
// search that runs out of time finds nothing and sets `timedOut` (each logs one line).
std::vector<ToDo> customToDos(const std::string& path, const std::string& regex, bool* timedOut = nullptr);

}  // namespace vantrel::toDoCollectors
