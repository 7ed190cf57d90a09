// The import-dependency table: updating it for one source, resolving import names to files,
// flattening it so that every imported file points at the top-level sources that include it, and
// the questions the compile steps ask of it (imports versus sources, Sass load paths).
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/Config.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "pipeline/ProjectWatcher.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

bool existsAtAll(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isFileOrLink(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Unicode case folding, the comparison "ignoring letter case" of path texts.
std::string folded(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The folder of a path text: everything before its last "/" ("/" for a path in the root folder).
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The partial form: "_" in front of the last component (css/base/grid.scss -> css/base/_grid.scss).
std::string partialForm(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "_" + path;
    return path.substr(0, slash + 1) + "_" + path.substr(slash + 1);
}

// The walk up the table from importers to the sources that import them. Records are indexed by
// their folded watch once; the tops above each target are worked out once and kept while no cut
// of the current chain below that target shaped them.
class UpwardWalk {
public:
    explicit UpwardWalk(const std::vector<const Dependent*>& records) {
        for (const auto* r : records) {
            Entry e{r, ProjectWatcher::dependencyKey(r->target, r->watch), folded(r->target)};
            byWatch_[folded(r->watch)].push_back(std::move(e));
        }
    }

    std::vector<Dependent> tops(const Dependent& record) {
        chain_.clear();
        chain_.emplace(ProjectWatcher::dependencyKey(record.target, record.watch), 0);
        int low = INT_MAX;
        return walk(record, folded(record.target), 0, low);
    }

private:
    struct Entry {
        const Dependent* record;
        std::string key;
        std::string foldedTarget;
    };

    // `record` stands on the chain at `depth`. `low` gets the smallest chain depth at which a cut
    // was made below it: a result shaped by a cut above `depth` holds only for this chain.
    std::vector<Dependent> walk(const Dependent& record, const std::string& target, int depth, int& low) {
        if (auto known = memo_.find(target); known != memo_.end()) return known->second;
        std::vector<Dependent> out;
        std::unordered_set<std::string> seen;  // each top once
        bool walked = false;
        int cut = INT_MAX;
        if (auto up = byWatch_.find(target); up != byWatch_.end()) {
            for (const Entry& e : up->second) {
                if (auto on = chain_.find(e.key); on != chain_.end()) {
                    cut = std::min(cut, on->second);
                    continue;
                }
                walked = true;
                chain_.emplace(e.key, depth + 1);
                int below = INT_MAX;
                auto found = walk(*e.record, e.foldedTarget, depth + 1, below);
                chain_.erase(e.key);
                cut = std::min(cut, below);
                for (auto& top : found)
                    if (seen.insert(top.target).second) out.push_back(std::move(top));
            }
        }
        low = std::min(low, cut);
        if (!walked) return {record};  // nothing (else) imports it: a top
        if (cut >= depth) memo_.emplace(target, out);
        return out;
    }

    std::unordered_map<std::string, std::vector<Entry>> byWatch_;
    std::unordered_map<std::string, std::vector<Dependent>> memo_;
    std::unordered_map<std::string, int> chain_;  // key -> depth on the current chain
};

std::vector<const Dependent*> pointersTo(const std::vector<Dependent>& list) {
    std::vector<const Dependent*> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(&r);
    return out;
}

}  // namespace

std::vector<Dependent> ProjectWatcher::recordsOf(const DependentTable& table) {
    std::vector<Dependent> out;
    out.reserve(table.size());
    for (const auto& [key, record] : table) out.push_back(record);
    return out;
}

ProjectWatcher::DependentTable ProjectWatcher::getAddAndRemoveDependents(DependentTable table,
                                                                         const std::string& filename,
                                                                         const std::string& type) {
    const auto settings = config_.snapshot();
    return getAddAndRemoveDependentsIn(std::move(table), filename, type, *settings, host_.globbingFiles(),
                                       host_.globbingEngine());
}

ProjectWatcher::DependentTable ProjectWatcher::getAddAndRemoveDependentsIn(DependentTable table,
                                                                           const std::string& filename,
                                                                           const std::string& type,
                                                                           const ConfigValues& config,
                                                                           const ordered_json& globbingFiles,
                                                                           GlobExpander& globs) {
    const std::string text = Utilities::stringWithContentsOfFile(filename);
    const std::string extension = text::extensionOf(filename);
    const std::string expanded =
        DraventopParser::getGlobbingImports(text, extension, filename, config, globbingFiles, globs);

    std::set<std::string> current;
    for (std::string name : DraventopParser::getImports(expanded, extension)) {
        std::string folder = folderOf(filename);
        while (name.starts_with("../")) {
            folder = folderOf(folder);
            name.erase(0, 3);
        }
        std::string watch = findActualImport(text::joinPath(folder, name), extension, filename);
        table.try_emplace(dependencyKey(filename, watch), Dependent{filename, watch, type});
        current.insert(std::move(watch));
    }
    std::erase_if(table, [&](const auto& entry) {
        return entry.second.target == filename && !current.contains(entry.second.watch);
    });
    return table;
}

std::string ProjectWatcher::findActualImport(const std::string& path, const std::string& ext,
                                             const std::string& excluding) {
    if (isFileOrLink(path)) return path;

    auto plain = [&](const std::string& candidate) { return existsAtAll(candidate) && candidate != excluding; };
    // The partial form of path.<suffix>; when that does not exist, the partial without the suffix.
    auto partial = [&](const std::string& suffix) -> std::optional<std::string> {
        const std::string named = partialForm(path + suffix);
        if (existsAtAll(named)) {
            if (named != excluding) return named;
            return std::nullopt;
        }
        const std::string bare = partialForm(path);
        if (existsAtAll(bare) && bare != excluding) return bare;
        return std::nullopt;
    };

    const std::string kind = folded(ext);
    if (kind == "scss" || kind == "sass") {
        if (plain(path + ".sass")) return path + ".sass";
        if (auto p = partial(".sass")) return *p;
        if (plain(path + ".scss")) return path + ".scss";
        if (auto p = partial(".scss")) return *p;
        return "";
    }
    const std::string suffix = "." + ext;
    if (plain(path + suffix)) return path + suffix;
    if (auto p = partial(suffix)) return *p;
    return "";
}

std::vector<Dependent> ProjectWatcher::digUpRecursive(const Dependent& record, const DependentTable& dependents) {
    std::vector<const Dependent*> records;
    records.reserve(dependents.size());
    for (const auto& [key, r] : dependents) records.push_back(&r);
    return UpwardWalk(records).tops(record);
}

ProjectWatcher::DependentTable ProjectWatcher::workOutHierarchy(const std::vector<Dependent>& list) {
    std::unordered_set<std::string> watches;
    for (const auto& r : list) watches.insert(r.watch);
    UpwardWalk walk(pointersTo(list));
    DependentTable flat;
    for (const auto& source : list) {
        if (source.watch.empty()) continue;
        for (const auto& top : walk.tops(source)) {
            if (watches.contains(top.target)) continue;
            flat.try_emplace(dependencyKey(top.target, source.watch), Dependent{top.target, source.watch, source.type});
        }
    }
    return flat;
}

std::vector<Dependent> ProjectWatcher::digUp(const Dependent& record, const std::vector<Dependent>& list) {
    std::unordered_map<std::string, std::vector<const Dependent*>> byWatch;
    for (const auto& r : list) byWatch[folded(r.watch)].push_back(&r);
    // The files on the chain: an importer that is one of them would lead round a cycle.
    std::unordered_set<std::string> visited{folded(record.target)};
    std::vector<Dependent> noted;
    const Dependent* current = &record;
    while (true) {
        const Dependent* next = nullptr;
        if (auto up = byWatch.find(folded(current->target)); up != byWatch.end()) {
            for (const auto* d : up->second) {
                if (visited.insert(folded(d->target)).second) {
                    next = d;
                    break;
                }
            }
        }
        if (!next) break;
        noted.push_back(*next);
        current = next;
    }
    noted.push_back(Dependent{current->target, record.watch, record.type});
    return noted;
}

bool ProjectWatcher::isImport(const std::string& path, const std::vector<Dependent>& list) {
    auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.starts_with("_")) return true;
    for (const auto& r : list)
        if (r.watch == path) return true;
    return false;
}

std::vector<std::string> ProjectWatcher::getLoadPaths(const DependentTable& table,
                                                      const std::vector<std::string>& types) {
    std::vector<std::string> folders;
    for (const auto& [key, record] : table) {
        for (const auto& type : types) {
            if (record.type != type) continue;
            std::string folder = folderOf(record.target);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(std::move(folder));
        }
    }
    const bool sass = std::find(types.begin(), types.end(), "sass") != types.end() ||
                      std::find(types.begin(), types.end(), "scss") != types.end();
    if (!sass) return folders;
    std::vector<std::string> outermost;
    for (const auto& folder : folders) {
        bool inner = false;
        for (const auto& other : folders)
            if (other != folder && folder.starts_with(other)) inner = true;
        if (!inner) outermost.push_back(folder);
    }
    return outermost;
}

void ProjectWatcher::cantChangeModel() { host_.generalError("'models' folder should not be renamed or removed!"); }

}  // namespace vantrel
