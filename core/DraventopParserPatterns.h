#pragma once
// The scanners' fixed patterns: each table is compiled once for the run and shared by every
// thread (a compiled Regex is immutable); each call makes its own matcher.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Regex.h"

namespace vantrel::scanners {

struct PatternSpec {
    const char* pattern;
    unsigned options;
};

// Compiles every pattern of a fixed table. They are constants of the program, so one that does
// not compile is a fault of the build: it is logged and the program stops.
template <size_t N>
std::vector<Regex> compileAll(const PatternSpec (&specs)[N]) {
    std::vector<Regex> out;
    out.reserve(N);
    for (const auto& spec : specs) {
        std::string error;
        auto regex = Regex::make(spec.pattern, spec.options, &error);
        if (!regex) {
            logLine(std::string("scanner pattern does not compile: ") + spec.pattern + ", " + error);
            std::abort();
        }
        out.push_back(std::move(*regex));
    }
    return out;
}

}  // namespace vantrel::scanners
