#pragma once
// Compiles one Sass or SCSS file with libsass, in a process of its own (the helper program
// "vantrel-libsass", found by ToolResources::helperProgram) that the build pass can end: a
// compile that runs past its time limit, or whose memory grows past its limit, is stopped and
// fails with one message that names the limit; a compile running at quit is ended with every
// other child (ChildProcess::quit). The Sass settings object ("sass") is read with
// case-insensitive keys; anything but an object counts as empty, and a flag is on only when it is
// JSON true or the number 1:
// - "lineNumbers": source comments, as does the caller's flag;
// - "sourceMap": writes the map to the CSS path with the extension "css.map" (source comments
//   on, the CSS ends with its URL, the map's "file" and sources relative to the CSS path);
// - "outputStyle": "compressed", "compact", "expanded" or "formatted" in any letter case, else
//   nested.
// Numbers keep 5 decimal places. The result's `output` is the CSS and `exception` libsass's
// message, or the limit that stopped it ("libsass did not finish within 3 minutes and was
// stopped", "libsass went past its memory limit of 2 GB and was stopped"), or how the helper
// failed. The engine writes no CSS (the caller does); the map is written only when the compile
// succeeded and libsass gave one, through the project's write rule (core/ProjectWrite.h) with
// `projectRoot` as the project, at the moment it is written: a map path that has become a link
// out of the project or to a source while the compile ran is not written (named with its reason
// in the result's `sideFile` / `sideFileFailure` for the caller to report; the CSS stays a
// success). Blocks the calling thread until the helper ends.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/CompileResult.h"
#include "core/Json.h"
#include "tools/ToolRun.h"

namespace vantrel {

// What one compile may take. Bootstrap or Foundation compile in a second or two and a few tens
// of megabytes; the limits stop only a stylesheet that never ends or grows without bound.
struct LibSassLimits {
    std::chrono::milliseconds time = toolLimits::kTime;
    unsigned long long memoryBytes = toolLimits::kMemoryMegabytes << 20;  // the helper's address space (RLIMIT_AS)

    // The limits of every tool run (`toolLimits`, tools/ToolRun.h), with what the environment
    // lowers there: the memory limit is the helper's address space, which libsass fills at some
    // 100 MB a second, so a test that shows it on the whole program sets a small one.
    static LibSassLimits standard();
};

class LibSassEngine {
public:
    LibSassEngine() : limits_(LibSassLimits::standard()) {}
    explicit LibSassEngine(LibSassLimits limits) : limits_(limits) {}

    CompileResult compile(const std::string& source, bool lineNumbers, const ordered_json& sassOptions,
                          const std::string& outputCssPath, const std::filesystem::path& projectRoot);

    // The libsass output style (0 nested, 1 expanded, 2 compact, 3 compressed) for the settings.
    static int outputStyle(const ordered_json& sassOptions);
    // The map path for a CSS path: its extension replaced by "css.map".
    static std::string sourceMapPath(const std::string& outputCssPath);

private:
    LibSassLimits limits_;
};

// A Sass setting by its key in any letter case; null when it is missing or the settings are not
// an object.
const ordered_json* sassSetting(const ordered_json& sassOptions, std::string_view key);
// A Sass setting that counts as on: JSON true or the number 1 (compared as a number).
bool sassFlag(const ordered_json& sassOptions, std::string_view key);

}  // namespace vantrel
