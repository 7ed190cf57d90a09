#pragma once
#include <string>

namespace vantrel {

// One to-do comment found in a source file.
struct ToDo {
    std::string file;     // path of the scanned file, as the caller gave it
    std::string message;  // "<text> - Line <n>"
    bool custom = false;  // found by a pattern of the settings key "customTodos"
};

}  // namespace vantrel
