#pragma once
// A file as it was seen: its date, size and identity. Any difference from a later look is a
// change: a date earlier as well as later (a copy restored with its old date, an archive
// unpacked), another size, or another file under the name (a save that replaces it).
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

struct FileStamp {
    std::int64_t modifiedNs = 0;
    std::int64_t size = -1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The file at `path` as it is now (links followed); nothing when it cannot be read.
std::optional<FileStamp> fileStampOf(const std::string& path);

}  // namespace vantrel
