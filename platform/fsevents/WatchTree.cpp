/*
 * Keeps the inotify stream's bookkeeping free of system calls: string rules for paths, the two-way
 * map between watch descriptors and folder paths, and the coalescing of one batch of events.
 * WatchTree holds byWd_ and byPath_ as mirror images; add, forget and rename each update both, so
 * a descriptor and its path always point at each other. Because byPath_ is sorted, subtree finds a
 * folder and everything below it as one range, which rename builds on. Batch keeps events in
 * first-seen order and uses index_ to find a path's event; take hands the events out with ids and
 * empties both.
 */
#include "platform/fsevents/WatchTree.h"

#include <algorithm>

#include "platform/fsevents/Delivery.h"

namespace vantrel::fsevents {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string out = folder;
    // An empty folder gives "/name", and the root "/" gives "/name" rather than "//name".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string parentOf(const std::string& path) {
    if (path.empty() || path == "/") return {};
    auto slash = path.rfind('/');
    // A name without any slash, such as "a", also has no parent.
    if (slash == std::string::npos) return {};
    // "/a" has its slash at 0 and gives "/"; "/a/b" gives "/a".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool atOrBelow(const std::string& path, const std::string& folder) {
    // The root holds every absolute path.
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    // A component boundary: folder "/a" matches "/a" and "/a/b" but not "/ab".
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool isExcluded(const std::string& path, const std::vector<std::string>& excluded) {
    for (const auto& e : excluded) {
        // An empty entry would be a prefix of every path, so it is skipped.
        if (!e.empty() && path.compare(0, e.size(), e) == 0) return true;
    }
    return false;
}

bool isPruned(const std::string& path, const std::string& root) {
    if (root.empty() || path == root || !atOrBelow(path, root)) return false;
    // Below the root, with its leading "/": "/css/.sass-cache", "/.github".
    std::string_view below(path);
    // Example: root "/r" and path "/r/.vscode/x" give below "/.vscode/x"; second is 8, and no "/."
    // follows it, so that path is not pruned.
    below.remove_prefix(root == "/" ? 0 : root.size());
    // A plain substring search, so "/.github" matches as well.
    if (below.find("/.git") != std::string_view::npos) return true;
    // Hidden below the first level: a "/." after the first component.
    auto second = below.find('/', 1);
    return second != std::string_view::npos && below.find("/.", second) != std::string_view::npos;
}

bool WatchTree::add(int wd, const std::string& path) {
    auto it = byWd_.find(wd);
    // The descriptor is kept for the path it was first added under.
    if (it != byWd_.end() && it->second != path) return false;
    auto old = byPath_.find(path);
    // The path had another descriptor: its old entry in byWd_ is dropped so that the two maps stay
    // one-to-one.
    if (old != byPath_.end() && old->second != wd) byWd_.erase(old->second);
    byWd_[wd] = path;
    byPath_[path] = wd;
    return true;
}

std::optional<std::string> WatchTree::pathOf(int wd) const {
    auto it = byWd_.find(wd);
    if (it == byWd_.end()) return std::nullopt;
    return it->second;
}

bool WatchTree::watched(const std::string& path) const { return byPath_.count(path) != 0; }

void WatchTree::forget(int wd) {
    auto it = byWd_.find(wd);
    if (it == byWd_.end()) return;
    auto p = byPath_.find(it->second);
    // Erased only while the path still maps to this descriptor, because the path may already
    // belong to a newer one.
    if (p != byPath_.end() && p->second == wd) byPath_.erase(p);
    byWd_.erase(it);
}

std::vector<int> WatchTree::subtree(const std::string& path) const {
    std::vector<int> out;
    if (auto it = byPath_.find(path); it != byPath_.end()) out.push_back(it->second);
    const std::string prefix = path == "/" ? path : path + "/";
    for (auto it = byPath_.lower_bound(prefix);
         it != byPath_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (it->first != path) out.push_back(it->second);
    }
    return out;
}

void WatchTree::rename(const std::string& from, const std::string& to) {
    if (from == to) return;
    std::vector<std::pair<std::string, int>> moving;
    // Old paths are read before forget erases them from byWd_.
    for (int wd : subtree(from)) moving.emplace_back(byWd_.at(wd), wd);
    for (auto& [path, wd] : moving) forget(wd);
    for (int wd : subtree(to)) forget(wd);  // a folder replaced by the move
    // Example: from "/a", to "/b": "/a/x" with descriptor 7 is added again as "/b/x" with
    // descriptor 7.
    for (auto& [path, wd] : moving) add(wd, to + path.substr(from.size()));
}

void Batch::add(const std::string& path, std::uint32_t flags, std::optional<std::string_view> name) {
    // A new path gets the next position in events_; a known path ORs its flags into its existing
    // event.
    auto [it, fresh] = index_.try_emplace(path, events_.size());
    if (fresh) {
        events_.push_back(Event{path, flags, 0, {}, {}, true});
    } else {
        events_[it->second].flags |= flags;
    }
    Event& event = events_[it->second];
    if (!event.namesKnown) return;
    if (!name || flags != 0 || event.names.size() >= kMaxNames) {
        event.namesKnown = false;
        event.names.clear();
        return;
    }
    if (std::find(event.names.begin(), event.names.end(), *name) == event.names.end())
        event.names.emplace_back(*name);
}

std::vector<Event> Batch::take(std::chrono::system_clock::time_point now) {
    // index_ is cleared along with events_, because its positions refer to the vector handed out.
    std::vector<Event> out = std::move(events_);
    events_.clear();
    index_.clear();
    for (Event& e : out) {
        // Ids follow first-seen order, and every event shares one time.
        e.id = nextEventId();
        e.time = now;
    }
    return out;
}

}  // namespace vantrel::fsevents
