#pragma once
// Renders one Haml file on its own (no caller in the application; kept for tools and tests).
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class HamlBinEngine {
public:
    // The first argument is not read. filename: the path reported on error; file: the Haml
    // file's path (white space trimmed at both ends); model: JSON text or its Base64 text.
    CompileResult run(const std::string& unused, const std::string& filename, const std::string& file,
                      const std::string& model);

    std::string function;  // the runner script
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
