#pragma once
// Lossless optimisation of the JPEG and PNG images that a build pass hands over, in place, with
// one activity-log line per file and the file's new date in the watcher's file-date cache, so
// that the rewrite is not taken for a change by the user.
//
// - JPEGs run on the caller's thread, one after another: jpegtran "-copy" "all" "-optimize"
//   <absolute path> (`jpegtranPath()`), standard input /dev/null, 60 seconds at most. Its output
//   replaces the file (atomically) only when it ended normally with nothing on standard error,
//   and its output is not empty and strictly smaller.
// - PNGs are queued, one batch per file, on the process-wide `OptiPNG` (made on first use; when
//   it cannot be made no PNG of that call is optimised, and the next call tries again); the call
//   returns at once. The queue's worker records the date and posts the line to the main queue.
// - No file is written over when it changed (size, modification time, inode) since it was read:
//   the newer save wins. Its date is not recorded then, and no line is written: the pass of that
//   save takes it up.
// - A file that is gone before its second size read gets no date and no line; the system log says so.
//
// Lines: "Optimised: <name> (already optimised)" when the size did not change, else
// "Optimised: <name> from <old> to <new>" (sizes by `Utilities::byteSized`).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/OptiPNG.h"

namespace vantrel {

// The watcher's file-date cache as the optimisers write it: the build pass hands one that holds
// its tables (and their short lock) alive for as long as a queued PNG needs them.
class FileDateCache {
public:
    virtual ~FileDateCache() = default;
    // Records `modifiedNs` (nanoseconds since the epoch) for `path`. Any thread; takes only the
    // cache's own short lock.
    virtual void recordDate(const std::string& path, std::int64_t modifiedNs) = 0;
};

class ImageProcessor {
public:
    // Where the lines and the panic's quit go; the application installs them once, tests their
    // recorders. Both run on the main thread. `engineMaker` (empty: our PngOptimiser) makes the
    // engine of the next process-wide front end.
    struct Hooks {
        std::function<void(const std::string&)> activityLog;  // RVAppDelegate::updateActivityLog
        std::function<void()> quit;                           // the normal quit
        OptiPNG::EngineMaker engineMaker;
    };
    static void install(Hooks hooks);
    // At quit: ends the PNG worker (see `OptiPNG::shutdown`). A later PNG call makes a new one.
    static void shutdown();

    // "/usr/bin/jpegtran", or VANTREL_JPEGTRAN when set and not empty.
    static std::string jpegtranPath();

    void processJpegs(const std::vector<std::string>& paths, const std::shared_ptr<FileDateCache>& fileCache);
    void processPngs(const std::vector<std::string>& paths, const std::shared_ptr<FileDateCache>& fileCache);
    // Hands one line to the activity log on the main queue. Any thread.
    static void updateActivityLog(const std::string& text);
    void allJpegsDone(const void* object) { (void)object; }
};

}  // namespace vantrel
