/*
 * Reads a file's stamp with stat, following links; the modification time becomes one nanosecond
 * count, the seconds times 10^9 plus the nanosecond part.
 */
#include "core/FileStamp.h"

#include <sys/stat.h>

namespace vantrel {

std::optional<FileStamp> fileStampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace vantrel
