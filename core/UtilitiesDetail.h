#pragma once
// Helpers shared by the Utilities*.cpp files; not part of the Utilities interface.
#include <string>
#include <string_view>

namespace vantrel::utilities_detail {

// Lower-cases a UTF-8 text (full Unicode rules, ASCII fast path).
std::string lowercased(std::string_view text);
// The system's text for an errno value (thread-safe).
std::string errorText(int error);

}  // namespace vantrel::utilities_detail
