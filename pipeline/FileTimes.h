#pragma once
// File dates as the pass keeps them: nanoseconds since the epoch, as one 64-bit number.
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::fileTimes {

// The file's modification date; nothing when it cannot be read.
std::optional<std::int64_t> modifiedNs(const std::string& path);
// The present moment on the same scale.
std::int64_t nowNs();
// Sets the modification date (the access date stays); false when that fails.
bool setModifiedNs(const std::string& path, std::int64_t ns);

}  // namespace vantrel::fileTimes
