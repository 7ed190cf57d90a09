#include "pipeline/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

namespace vantrel::fileTimes {

std::optional<std::int64_t> modifiedNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool setModifiedNs(const std::string& path, std::int64_t ns) {
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace vantrel::fileTimes
