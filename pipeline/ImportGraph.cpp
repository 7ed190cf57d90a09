#include "pipeline/ImportGraph.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/Config.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "core/DraventopParser.h"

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

// A partial: the file name begins with "_".
bool isPartial(std::string_view path) {
    const auto slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('_');
}

// The walk up the table from importers to the sources that import them. Records are numbered,
// and the files they name are numbered by their folded text (for the walk) and by their exact
// text (for telling tops apart). The tops above each file are worked out once and kept while no
// cut of the current chain below that file shaped them, so shared imports (diamonds) are walked
// once, not once per path.
class UpwardWalk {
public:
    explicit UpwardWalk(std::vector<const Dependent*> records) : records_(std::move(records)) {
        const size_t n = records_.size();
        std::unordered_map<std::string, int> exact;
        targetNode_.resize(n);
        targetId_.resize(n);
        std::vector<int> watchNode(n);
        for (size_t i = 0; i < n; ++i) {
            targetNode_[i] = node(records_[i]->target);
            watchNode[i] = node(records_[i]->watch);
            targetId_[i] = exact.try_emplace(records_[i]->target, static_cast<int>(exact.size())).first->second;
        }
        targets_ = exact.size();
        ups_.resize(nodes_.size());
        for (size_t i = 0; i < n; ++i) ups_[watchNode[i]].push_back(static_cast<int>(i));
        memo_.resize(nodes_.size());
        onChain_.assign(n, -1);
    }

    const Dependent& record(int index) const { return *records_[index]; }
    int targetId(int index) const { return targetId_[index]; }
    size_t targets() const { return targets_; }

    // The records at the tops above record `index` of the list, each top file once; {index}
    // itself when nothing imports its target.
    std::vector<int> topsOf(int index) { return tops(index, targetNode_[index]); }
    // The same for a record from outside the list: -1 stands for it. `index` is its place in
    // the list when it is there too (a cycle back to it then ends), else -1.
    std::vector<int> topsOfOutside(const Dependent& r, int index) {
        auto known = nodes_.find(folded(r.target));
        if (known == nodes_.end()) return {index};
        return tops(index, known->second);
    }

private:
    int node(const std::string& text) {
        return nodes_.try_emplace(folded(text), static_cast<int>(nodes_.size())).first->second;
    }

    std::vector<int> tops(int index, int target) {
        if (index >= 0) onChain_[index] = 0;
        int low = INT_MAX;
        auto out = walk(index, target, 0, low);
        if (index >= 0) onChain_[index] = -1;
        return out;
    }

    // Record `index` (-1: one from outside) stands on the chain at `depth`, with the target
    // `target`. `low` gets the smallest chain depth at which a cut was made above it: a result
    // shaped by a cut further down the chain holds only for this chain and is not kept.
    std::vector<int> walk(int index, int target, int depth, int& low) {
        if (memo_[target]) return *memo_[target];
        std::vector<int> out;
        std::vector<char> seen(targets_, 0);
        bool walked = false;
        int cut = INT_MAX;
        for (int up : ups_[target]) {
            if (onChain_[up] >= 0) {
                cut = std::min(cut, onChain_[up]);
                continue;
            }
            walked = true;
            onChain_[up] = depth + 1;
            int below = INT_MAX;
            const auto found = walk(up, targetNode_[up], depth + 1, below);
            onChain_[up] = -1;
            cut = std::min(cut, below);
            for (int top : found) {
                if (seen[targetId_[top]]) continue;
                seen[targetId_[top]] = 1;
                out.push_back(top);
            }
        }
        low = std::min(low, cut);
        if (!walked) return {index};  // nothing (else) imports it: a top
        if (cut >= depth) memo_[target] = out;
        return out;
    }

    std::vector<const Dependent*> records_;
    std::unordered_map<std::string, int> nodes_;  // folded path -> node
    std::vector<int> targetNode_, targetId_;
    size_t targets_ = 0;
    std::vector<std::vector<int>> ups_;  // node -> records that watch it, in list order
    std::vector<std::optional<std::vector<int>>> memo_;
    std::vector<int> onChain_;  // record -> its depth on the current chain, -1 when not on it
};

std::vector<const Dependent*> pointersTo(const std::vector<Dependent>& list) {
    std::vector<const Dependent*> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(&r);
    return out;
}

}  // namespace

std::vector<Dependent> importGraph::recordsOf(const DependentTable& table) {
    std::vector<Dependent> out;
    out.reserve(table.size());
    for (const auto& [key, record] : table) out.push_back(record);
    return out;
}

DependentTable importGraph::getAddAndRemoveDependentsIn(DependentTable table, const std::string& filename,
                                                        const std::string& type, const ConfigValues& config,
                                                        const ordered_json& globbingFiles, GlobExpander& globs) {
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

std::string importGraph::findActualImport(const std::string& path, const std::string& ext,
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

std::vector<Dependent> importGraph::digUpRecursive(const Dependent& record, const DependentTable& dependents) {
    std::vector<const Dependent*> records;
    records.reserve(dependents.size());
    int index = -1;
    for (const auto& [key, r] : dependents) {
        if (r.target == record.target && r.watch == record.watch) index = static_cast<int>(records.size());
        records.push_back(&r);
    }
    UpwardWalk walk(std::move(records));
    std::vector<Dependent> out;
    for (int top : walk.topsOfOutside(record, index)) out.push_back(top < 0 ? record : walk.record(top));
    return out;
}

DependentTable importGraph::workOutHierarchy(const std::vector<Dependent>& list) {
    std::unordered_set<std::string> watches;
    for (const auto& r : list) watches.insert(r.watch);
    UpwardWalk walk(pointersTo(list));
    std::vector<char> watched(walk.targets(), 0);  // by target: some record watches it
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        if (watches.contains(list[i].target)) watched[walk.targetId(i)] = 1;

    std::unordered_map<std::string, int> watchIds;
    std::unordered_set<std::uint64_t> made;  // (target, watch) pairs already in the table
    DependentTable flat;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const Dependent& source = list[i];
        if (source.watch.empty()) continue;
        const auto watchId = static_cast<std::uint64_t>(
            watchIds.try_emplace(source.watch, static_cast<int>(watchIds.size())).first->second);
        for (int top : walk.topsOf(i)) {
            const int targetId = walk.targetId(top);
            if (watched[targetId]) continue;
            if (!made.insert((static_cast<std::uint64_t>(targetId) << 32) | watchId).second) continue;
            const std::string& target = walk.record(top).target;
            flat.try_emplace(dependencyKey(target, source.watch), Dependent{target, source.watch, source.type});
        }
    }
    return flat;
}

std::vector<Dependent> importGraph::digUp(const Dependent& record, const std::vector<Dependent>& list) {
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

bool importGraph::isImport(const std::string& path, const std::vector<Dependent>& list) {
    if (isPartial(path)) return true;
    for (const auto& r : list)
        if (r.watch == path) return true;
    return false;
}

bool importGraph::isImport(const std::string& path, const std::unordered_set<std::string>& watched) {
    return isPartial(path) || watched.contains(path);
}

std::unordered_set<std::string> importGraph::watchedFiles(const DependentTable& table) {
    std::unordered_set<std::string> watched;
    for (const auto& [key, record] : table) watched.insert(record.watch);
    return watched;
}

std::vector<std::string> importGraph::getLoadPaths(const DependentTable& table,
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

}  // namespace vantrel
