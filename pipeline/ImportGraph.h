#pragma once
// The import-dependency table: updating it for one source, resolving import names to files,
// flattening it so that every imported file points at the top-level sources that include it, and
// the questions the compile steps ask of it (imports versus sources, Sass load paths). Paths are
// absolute texts. A pass changes its table (`WatchTables::dependents`) only on its own thread,
// under the watcher's dependents lock.
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Json.h"
#include "pipeline/BuildPass.h"

namespace vantrel {

class GlobExpander;

namespace importGraph {

// The table's key of a record.
inline std::string dependencyKey(const std::string& target, const std::string& watch) { return target + "|" + watch; }

// The table updated for one source: its imports (globs expanded with `globs` and the globbing
// table) as records {filename, watch, type}, an unresolved one with the empty watch; its records
// for imports it no longer has removed. A source that cannot be read loses all its records.
DependentTable getAddAndRemoveDependentsIn(DependentTable table, const std::string& filename, const std::string& type,
                                           const ConfigValues& config, const ordered_json& globbingFiles,
                                           GlobExpander& globs);
// The file an import names: `path` itself when it is a file; else, for a Sass source
// (`ext` "scss" or "sass", letter case ignored), path.sass, its partial _name.sass (or
// _name), path.scss, its partial (or _name); for any other source path.ext, its partial (or
// _name). Later candidates may be folders; none of them may be `excluding`. "" when none
// exists. Existence tests see letter case.
std::string findActualImport(const std::string& path, const std::string& ext, const std::string& excluding);
// The top-level records above `record` in `dependents` (the table as the updates left it):
// one per top-level source reached, in table order; `record` itself when nothing imports its
// target. Targets are compared ignoring letter case. A record already on the walked chain is
// not walked again, and one whose importers are all on the chain counts as a top.
std::vector<Dependent> digUpRecursive(const Dependent& record, const DependentTable& dependents);
// The flattened table: for each record of `list` with a watch, one record {top, watch, type}
// per top-level source above it that no record of `list` watches. Each target's tops are
// worked out once, so shared imports (diamonds) cost no more than their edges.
DependentTable workOutHierarchy(const std::vector<Dependent>& list);
// One importer chain above `record`, following the first importer in `list` each time whose
// file is not on the chain yet (so a cycle is never entered twice): the records followed,
// then {last importer, record's watch, record's type}.
std::vector<Dependent> digUp(const Dependent& record, const std::vector<Dependent>& list);
// True for a partial (the name begins with "_") or a file that some record of `list` watches
// (exact text): an import, not a source to compile.
bool isImport(const std::string& path, const std::vector<Dependent>& list);
// The same with the watched files of the records as a set (`watchedFiles`).
bool isImport(const std::string& path, const std::unordered_set<std::string>& watched);
std::unordered_set<std::string> watchedFiles(const DependentTable& table);
// The folders of the targets of the records whose type is one of `types`, in table order,
// each once; with "sass" or "scss" among the types, a folder that begins with another folder
// of the list (plain text) is left out.
std::vector<std::string> getLoadPaths(const DependentTable& table, const std::vector<std::string>& types);
// The records of the table as a list, in key order.
std::vector<Dependent> recordsOf(const DependentTable& table);

}  // namespace importGraph
}  // namespace vantrel
