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
// - SVGs run on the caller's thread, one at a time (`processSvg`): the engine hands back the
//   optimised text and never writes the file itself; the text replaces the file under the JPEG's
//   rules (atomically, only when strictly smaller, only when the file is still the one read).
//
// Lines, by what became of the file (sizes by `Utilities::byteSized`):
// - "Optimised: <name> from <old> to <new>": a smaller copy took the file's place;
// - "Optimised: <name> (already optimised)": the tool ran clean and found nothing to gain;
// - "Not optimised: <name> (left as it was: <why>)": the tool refused the file (jpegtran ended
//   with an error, svgo could not parse it, the PNG optimiser cannot read or will not touch it);
// - "Optimising failed: <name> (the optimised copy could not be written: <error>)": a smaller
//   copy was made, but writing it failed; the file is as it was.
//
// The optimisers write in place, so an image reached through a symbolic link would rewrite what
// the link points at. `takeOutLinksOut` keeps such images away from them (see there).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CompileResult.h"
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
    // One SVG on the caller's thread. `optimise` runs svgo on the file without writing it: its
    // `output` is the optimised text, its `exception` why svgo refused the file. An empty file is
    // refused without a run. Records the date like the others and returns the line (nothing when
    // the file is gone or changed meanwhile); the caller hands it on.
    static std::optional<std::string> processSvg(const std::string& path,
                                                 const std::function<CompileResult(const std::string&)>& optimise,
                                                 FileDateCache& fileCache);

    // Takes out of `paths` every image reached through a symbolic link (the file itself or a
    // folder on its way below `root`) that may not be rewritten: the link's real target lies
    // outside the project's real folder, passes through a hidden name or is the settings file
    // (platform/ProjectBounds.h), or is not an image (so not a style, script or page source the
    // project compiles or copies). Each one gets one issue (type "Image") on its own path naming
    // where the link leads; the target is not touched. A link to an image of the project stays in.
    static std::vector<CompileResult> takeOutLinksOut(const std::string& root, std::vector<std::string>& paths);
    // Hands one line to the activity log on the main queue. Any thread.
    static void updateActivityLog(const std::string& text);
    void allJpegsDone(const void* object) { (void)object; }
};

}  // namespace vantrel
