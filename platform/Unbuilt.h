#pragma once
// The one way a stand-in says what is missing: logs "not built yet: <what>" once per run
// for each distinct text. A stand-in never reports success for work it did not do.
#include <string_view>

namespace vantrel {

struct Unbuilt {
    static void note(std::string_view what);
    // True when `note` was called with this text in this run (for tests).
    static bool noted(std::string_view what);
};

}  // namespace vantrel
