#pragma once
// Compiles one Sass or SCSS file in-process with libsass. The Sass settings object ("sass") is
// read with case-insensitive keys; anything but an object counts as empty, and a flag is on only
// when it is JSON true or the number 1:
// - "lineNumbers": source comments, as does the caller's flag;
// - "sourceMap": writes the map to the CSS path with the extension "css.map" (source comments
//   on, the CSS ends with its URL, the map's "file" and sources relative to the CSS path);
// - "outputStyle": "compressed", "compact", "expanded" or "formatted" in any letter case, else
//   nested.
// Numbers keep 5 decimal places. The result's `output` is the CSS and `exception` libsass's
// message. The engine writes no CSS (the caller does); the map is written atomically, only when
// the compile succeeded and libsass gave one.
#include <string>

#include "core/CompileResult.h"
#include "core/Json.h"

namespace vantrel {

class LibSassEngine {
public:
    CompileResult compile(const std::string& source, bool lineNumbers, const ordered_json& sassOptions,
                          const std::string& outputCssPath);

    // The libsass output style (0 nested, 1 expanded, 2 compact, 3 compressed) for the settings.
    static int outputStyle(const ordered_json& sassOptions);
    // The map path for a CSS path: its extension replaced by "css.map".
    static std::string sourceMapPath(const std::string& outputCssPath);
};

// A Sass setting by its key in any letter case; null when it is missing or the settings are not
// an object.
const ordered_json* sassSetting(const ordered_json& sassOptions, std::string_view key);
// A Sass setting that counts as on: JSON true or the number 1 (compared as a number).
bool sassFlag(const ordered_json& sassOptions, std::string_view key);

}  // namespace vantrel
