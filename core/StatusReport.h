#pragma once
// What a build pass, the watcher or the server hands the status hub.
#include <optional>
#include <string>
#include <vector>

#include "core/CompileResult.h"
#include "core/ToDo.h"

namespace vantrel {

// One status report; every member has a default, so `StatusReport{.status = "200"}` names only
// what it sets. Flags that travel as "YES"/"NO" texts elsewhere are booleans here;
// `tempDebug` is 1 (set the settings' debug flag), 0 (clear it) or -1 (leave it).
struct StatusReport {
    std::optional<std::string> status{};  // none is handled as the code "(null)"
    std::vector<CompileResult> compileErrors{};
    std::vector<std::string> processedPaths{};
    std::vector<std::string> pathsToRemove{};
    std::vector<ToDo> todos{};
    std::optional<double> percentage{};
    bool confRefresh = false;
    bool rootFoldersUpdated = false;
    int tempDebug = -1;
    std::string serverError{};             // message of a "404" report
    bool compassChangedFullProcess = false;  // for the watcher's own use; the hub ignores it
    std::string directory{};                 // likewise
    // The build pass ran the collections: the runner lists every broken entry at each run, so
    // the report's "collection" issues replace all listed ones.
    bool collectionsRun = false;

    // Reads the scalar keys of a report dictionary (records travel as C++ values, not JSON):
    // a numeric "status" becomes its text, a "percentage" that is not a number counts as 0,
    // "YES" texts (or JSON true) set the flags, "tempDebug" is a boolean or a number.
    static StatusReport fromJson(const ordered_json& report);
};

}  // namespace vantrel
