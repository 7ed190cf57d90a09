#include "pipeline/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "pipeline/BuildPass.h"

namespace vantrel::fileTimes {

std::optional<std::int64_t> modifiedNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<FileStamp> stampOf(const std::string& path) { return fileStampOf(path); }

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool setModifiedNs(const std::string& path, std::int64_t ns) {
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::int64_t readStartNs() {
    // Coarse file-system clocks lag by a tick (up to 10 ms at 100 Hz): well inside this margin,
    // and well under the watcher's own 0.1 s wait before a pass begins.
    constexpr std::int64_t kClockMargin = 50'000'000;
    return nowNs() - kClockMargin;
}

void recordRead(WatchTables& tables, const std::string& source, const std::string& output, std::int64_t startedNs) {
    const auto left = modifiedNs(output);
    std::lock_guard lock(tables.fileCacheData);
    if (!left) {
        tables.compileReads.erase(source);
        return;
    }
    tables.compileReads[source] = CompileRead{startedNs, output, *left};
}

std::optional<std::int64_t> outputStandsFor(WatchTables& tables, const std::string& source, const std::string& output) {
    const auto date = modifiedNs(output);
    if (!date) return std::nullopt;
    std::lock_guard lock(tables.fileCacheData);
    const auto read = tables.compileReads.find(source);
    if (read == tables.compileReads.end() || read->second.output != output || read->second.outputNs != *date)
        return date;
    return std::min(*date, read->second.startedNs);
}

bool fileIsNewerIn(WatchTables& tables, const std::string& path, bool isStartUp, bool cache) {
    // A file as a pass wrote it is no change, however its date compares.
    if (tables.ownWrites.matches(path)) {
        if (auto stamp = stampOf(path); stamp && cache) {
            std::lock_guard lock(tables.fileCacheData);
            tables.fileCache[path] = *stamp;
        }
        return false;
    }
    std::lock_guard lock(tables.fileCacheData);
    auto known = tables.fileCache.find(path);
    if (known != tables.fileCache.end()) {
        // Any difference, a date that went back included: "later than" would miss a copy
        // restored with its date, and a file once dated in the future would hide every save.
        auto stamp = stampOf(path);
        if (!stamp || *stamp == known->second) return false;
        if (cache) known->second = *stamp;
        return true;
    }
    if (!isStartUp) {
        // First meeting outside the start-up pass: the file counts as new from now on. Only
        // the modification time changes; failures are ignored. The new date is the pass's own
        // write: its event starts no second pass over the file's folder (a burst of new files
        // would otherwise cost a pass more).
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) tables.ownWrites.record(path);
    }
    if (cache) tables.fileCache[path] = stampOf(path).value_or(FileStamp{nowNs()});
    return true;
}

}  // namespace vantrel::fileTimes
