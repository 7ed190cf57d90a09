#pragma once
// File dates as the pass keeps them: nanoseconds since the epoch, as one 64-bit number.
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {
struct WatchTables;
}

namespace vantrel::fileTimes {

// The file's modification date; nothing when it cannot be read.
std::optional<std::int64_t> modifiedNs(const std::string& path);
// The present moment on the same scale.
std::int64_t nowNs();
// Sets the modification date (the access date stays); false when that fails.
bool setModifiedNs(const std::string& path, std::int64_t ns);

// The pass's file-date test on `tables`: true when the file changed since the cache last saw it,
// or when the cache has never seen it (outside the start-up pass such a first meeting also dates
// the file now, so that it counts as new from then on). A file as a pass wrote it (the tables'
// own writes) is no change. With `cache` the cache takes the file's present date.
bool fileIsNewerIn(WatchTables& tables, const std::string& path, bool isStartUp, bool cache);

}  // namespace vantrel::fileTimes
