#pragma once
// The bookkeeping of the inotify stream, apart from the system calls: path rules, the map
// between watch descriptors and folder paths, and the coalescing of one batch.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fsevents/EventStream.h"

namespace vantrel::fsevents {

// "a/b/" -> "a/b"; "/" stays "/".
std::string withoutTrailingSlash(std::string path);
// folder + "/" + name, without doubling the "/" of the file-system root.
std::string joinPath(const std::string& folder, std::string_view name);
// The folder holding `path` ("/a" -> "/"); "/" and "" have none ("").
std::string parentOf(const std::string& path);
// `path` equals `folder` or lies below it on a path-component boundary.
bool atOrBelow(const std::string& path, const std::string& folder);
// `path` equals an excluded entry or begins with one (plain text prefix, so "R/ignore"
// excludes "R/ignore-old" as well).
bool isExcluded(const std::string& path, const std::vector<std::string>& excluded);
// True for folders strictly below `root` that hold "/.git" in their path below the root, or
// that are hidden folders below the root's first level (any "/." in the path below the root's
// first component). `root` empty: nothing is pruned.
bool isPruned(const std::string& path, const std::string& root);

// Watch descriptor <-> folder path, with moves of whole subtrees.
class WatchTree {
public:
    // False when the descriptor already names another folder (the same folder reached twice).
    bool add(int wd, const std::string& path);
    std::optional<std::string> pathOf(int wd) const;
    bool watched(const std::string& path) const;
    void forget(int wd);
    // Descriptors of `path` and every watched folder below it.
    std::vector<int> subtree(const std::string& path) const;
    // Every watched folder at or below `from` now lies at the same place below `to`; what was
    // watched at or below `to` before is forgotten.
    void rename(const std::string& from, const std::string& to);
    std::size_t size() const { return byWd_.size(); }

private:
    std::unordered_map<int, std::string> byWd_;
    std::map<std::string, int> byPath_;  // sorted: a subtree is one range
};

// One batch: one event per folder in first-seen order, flags OR-ed, with the names of the changed
// entries while every change of the folder came with one (Event::names).
class Batch {
public:
    // `name`: the entry of `path` that changed; nothing when the change has no name.
    void add(const std::string& path, std::uint32_t flags, std::optional<std::string_view> name = std::nullopt);
    bool empty() const { return events_.empty(); }
    // The batch's events with ids and the delivery time; leaves the batch empty.
    std::vector<Event> take(std::chrono::system_clock::time_point now);

private:
    std::vector<Event> events_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace vantrel::fsevents
