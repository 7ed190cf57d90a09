#include "tools/ProcessOutput.h"

#include <array>
#include <utility>

namespace vantrel {

ProcessOutput ProcessOutput::read(std::string_view text) {
    ProcessOutput out;
    if (text.find("Entering interactive session.") != std::string_view::npos) {
        out.connected = true;
        return out;
    }
    static constexpr std::array<std::pair<std::string_view, int>, 8> kReasons{{
        {"Permission denied", 2},
        {"REMOTE HOST IDENTIFICATION HAS CHANGED!", 3},
        {"Could not resolve hostname", 4},
        {"Operation timed out", 5},
        {"Connection timed out", 5},  // Linux's wording of the same
        {"Connection refused", 6},
        {"Could not request local forwarding", 7},
        {"Error: remote port forwarding failed for listen port", 8},
    }};
    for (const auto& [needle, reason] : kReasons) {
        if (text.find(needle) != std::string_view::npos) {
            out.reason = reason;
            break;
        }
    }
    return out;
}

}  // namespace vantrel
